/*
 * Wraps dlopen, dlsym and dlclose behind the Win32 calls; each load records or clears a per-thread
 * text that LibraryErrorText returns, while symbol lookup and unloading leave it untouched.
 */
#include "platform/win/WinLibraries.h"

#include "platform/win/WinPaths.h"

#include <dlfcn.h>

namespace {

thread_local std::string lastLoadError;

} // namespace

HMODULE LoadLibraryA(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath)) {
        lastLoadError = path + ": the path names no file here";
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here, with a text to show, rather than at their
    // first call.
    void* library = dlopen(linuxPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        lastLoadError = reason ? reason : linuxPath + ": the library cannot be loaded";
        SetLastError(ERROR_FILE_NOT_FOUND);
    } else {
        lastLoadError.clear();
    }
    return library;
}

FARPROC GetProcAddress(HMODULE library, const std::string& name) {
    return library ? dlsym(library, name.c_str()) : nullptr;
}

BOOL FreeLibrary(HMODULE library) {
    return library && dlclose(library) == 0 ? TRUE : FALSE;
}

std::string LibraryErrorText() {
    return lastLoadError;
}
