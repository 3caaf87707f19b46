/*
 * Keeps the two counts that decide whether a server library may be unloaded, and writes or removes
 * the registry keys through which its classes are found. ComObject's constructor and destructor
 * drive the object count, so a living class factory holds the library just as any other object
 * does; LockServer drives the other count. A library can pass the path from ServerLibraryPath to
 * RegisterInprocClass to register itself.
 */
#include "platform/com/ComServer.h"

#include "platform/win/WinPaths.h"
#include "platform/win/WinRegistry.h"

#include <dlfcn.h>

namespace {

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

// The size passed includes the terminating zero: "Apartment" is written as 10 bytes.
bool WriteDefault(const std::string& key, const std::string& name, const std::string& text) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key, &handle) != ERROR_SUCCESS)
        return false;
    const LONG result =
        RegSetValueExA(handle, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(handle);
    return result == static_cast<LONG>(ERROR_SUCCESS);
}

// A key that is already absent counts as deleted, so unregistering can be repeated or can finish a
// partial removal.
bool DeleteKey(const std::string& key) {
    const LONG result = RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
    return result == static_cast<LONG>(ERROR_SUCCESS) ||
           result == static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

} // namespace

void ComModuleObjectCreated() {
    ++liveObjects;
}
void ComModuleObjectDestroyed() {
    --liveObjects;
}

void ComModuleLockServer(bool lock) {
    if (lock)
        ++serverLocks;
    else
        --serverLocks;
}

HRESULT ComModuleCanUnloadNow() {
    return liveObjects.load() == 0 && serverLocks.load() <= 0 ? S_OK : S_FALSE;
}

// Writing stops at the first failure, and keys written before it stay in place.
HRESULT RegisterInprocClass(REFCLSID clsid, const std::string& progId,
                            const std::string& description, const std::string& libraryPath) {
    const std::string classKey = "CLSID\\" + StringFromCLSID(clsid);
    const bool written =
        WriteDefault(classKey, "", description) &&
        WriteDefault(classKey + "\\InprocServer32", "", libraryPath) &&
        WriteDefault(classKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
        WriteDefault(classKey + "\\ProgID", "", progId) &&
        WriteDefault(progId + "\\CLSID", "", StringFromCLSID(clsid));
    return written ? S_OK : SELFREG_E_CLASS;
}

// Subkeys go before the key that holds them; the first real failure ends the removal.
HRESULT UnregisterInprocClass(REFCLSID clsid, const std::string& progId) {
    const std::string classKey = "CLSID\\" + StringFromCLSID(clsid);
    const bool removed = DeleteKey(classKey + "\\InprocServer32") &&
                         DeleteKey(classKey + "\\ProgID") && DeleteKey(classKey) &&
                         DeleteKey(progId + "\\CLSID") && DeleteKey(progId);
    return removed ? S_OK : SELFREG_E_CLASS;
}

// Empty when the address lies in no loaded library or the library's path has no Windows form.
std::string ServerLibraryPath(const void* addressInLibrary) {
    Dl_info info{};
    if (!dladdr(addressInLibrary, &info) || !info.dli_fname)
        return {};
    std::string winPath;
    if (!LinuxPathToWin(info.dli_fname, winPath))
        return {};
    return winPath;
}
