/*
 * Turns a class identifier into a live object: the registry gives the library path, the library is
 * loaded or found among those already loaded, and its exported entry point supplies a factory that
 * makes the object. Registering and unregistering a server take the same loading path but call a
 * different export. The map of loaded libraries is shared by the whole process under a mutex,
 * while the initialisation counts belong to each thread and are not consulted by activation.
 * Failures come back as HRESULTs, and exceptions thrown by a server's code are caught here.
 */
#include "platform/com/ComRuntime.h"

#include "platform/win/MessageSink.h"
#include "platform/win/RegistryText.h"
#include "platform/win/WinPaths.h"

#include <dlfcn.h>
#include <map>
#include <mutex>

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using ServerFunction = HRESULT (*)();

// Libraries stay loaded for the process's life: objects and factories they made may still
// be referenced anywhere.
std::mutex librariesLock;
// Keyed by the Linux path, so different Windows spellings that resolve to the same path share one
// handle.
std::map<std::string, void*> loadedLibraries;

// Null means failure, with the reason in error; on success error is left as the caller set it.
void* LoadServerLibrary(const std::string& winPath, HRESULT& error) {
    std::string linuxPath;
    if (!WinPathToLinux(winPath, linuxPath)) {
        PlatformLog("COM: the server library " + winPath + " names no file here");
        error = CO_E_DLLNOTFOUND;
        return nullptr;
    }
    // Held from the lookup through the insertion, so two threads asking for the same new library
    // cannot both load and record it.
    std::lock_guard<std::mutex> guard(librariesLock);
    const auto loaded = loadedLibraries.find(linuxPath);
    if (loaded != loadedLibraries.end())
        return loaded->second;
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps one server's symbols from satisfying another's, as servers export the same
    // names.
    void* library = dlopen(linuxPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        PlatformLog("COM: cannot load " + winPath + ": " + (reason ? reason : "unknown error"));
        error = CO_E_DLLNOTFOUND;
        return nullptr;
    }
    loadedLibraries.emplace(linuxPath, library);
    return library;
}

void* FindExport(void* library, const char* name, const std::string& winPath) {
    void* symbol = dlsym(library, name);
    if (!symbol)
        PlatformLog(std::string("COM: ") + winPath + " does not export " + name);
    return symbol;
}

// The result tells the stages apart: CO_E_DLLNOTFOUND for no library, CO_E_ERRORINDLL for no such
// export, E_FAIL for an exception, otherwise the server's own answer.
HRESULT CallServerFunction(const std::string& path, const char* name) {
    HRESULT error = S_OK;
    void* library = LoadServerLibrary(path, error);
    if (!library)
        return error;
    void* symbol = FindExport(library, name, path);
    if (!symbol)
        return CO_E_ERRORINDLL;
    try {
        return reinterpret_cast<ServerFunction>(symbol)();
    } catch (...) {
        PlatformLog(std::string("COM: ") + name + " of " + path + " failed");
        return E_FAIL;
    }
}

struct InitCounts {
    int com = 0;
    int ole = 0;
};
thread_local InitCounts initCounts;

} // namespace

HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid) {
    if (!clsid)
        return E_INVALIDARG;
    std::string text;
    if (progId.empty() ||
        RegQueryText(HKEY_CLASSES_ROOT, progId + "\\CLSID", "", text) != ERROR_SUCCESS)
        return CO_E_CLASSSTRING;
    return CLSIDFromString(text, clsid);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const std::string classText = StringFromCLSID(clsid);
    std::string path;
    // A context without the in-process flag ends as "not registered" before the registry is read.
    if ((context & CLSCTX_INPROC_SERVER) == 0 ||
        RegQueryText(HKEY_CLASSES_ROOT, "CLSID\\" + classText + "\\InprocServer32", "", path) !=
            ERROR_SUCCESS ||
        path.empty()) {
        PlatformLog("COM: class " + classText + " is not registered");
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT error = S_OK;
    void* library = LoadServerLibrary(path, error);
    if (!library)
        return error;
    void* symbol = FindExport(library, "DllGetClassObject", path);
    if (!symbol)
        return CO_E_ERRORINDLL;
    try {
        IClassFactory* factory = nullptr;
        HRESULT result = reinterpret_cast<GetClassObjectFunction>(symbol)(
            clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        // A server that reports success yet hands back no factory is treated as lacking the class,
        // so the call below never goes through null.
        if (FAILED(result) || !factory) {
            PlatformLog("COM: " + path + " has no factory for class " + classText);
            return FAILED(result) ? result : CLASS_E_CLASSNOTAVAILABLE;
        }
        result = factory->CreateInstance(outer, iid, object);
        // The factory is needed for this one creation only, so its reference is dropped whether or
        // not an object was made.
        factory->Release();
        return result;
    } catch (...) {
        PlatformLog("COM: creating class " + classText + " from " + path + " failed");
        *object = nullptr;
        return E_FAIL;
    }
}

HRESULT CoInitialize(void*) {
    return initCounts.com++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (initCounts.com > 0)
        --initCounts.com;
}

// Takes a COM count as well: after one CoInitialize, the first OleInitialize raises com from 1 to
// 2 and ole from 0 to 1, and returns S_OK.
HRESULT OleInitialize(void*) {
    CoInitialize(nullptr);
    return initCounts.ole++ == 0 ? S_OK : S_FALSE;
}

// A surplus call does nothing, so it cannot use up a count that a plain CoInitialize took.
void OleUninitialize() {
    if (initCounts.ole > 0) {
        --initCounts.ole;
        CoUninitialize();
    }
}

HRESULT RegisterServerLibrary(const std::string& path) {
    return CallServerFunction(path, "DllRegisterServer");
}

HRESULT UnregisterServerLibrary(const std::string& path) {
    return CallServerFunction(path, "DllUnregisterServer");
}
