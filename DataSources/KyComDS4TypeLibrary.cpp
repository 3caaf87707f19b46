/*
 * Writes and removes the HKEY_CLASSES_ROOT entries that describe the library's type library and
 * its interface. Both directions start from the same two key helpers, so removal looks under the
 * keys that registration wrote. The interface entry points back to the type library by its id and
 * version, which ties the two groups together.
 */
#include "DataSources/KyComDS4TypeLibrary.h"

#include "DataSources/KyComDS4Classes.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/SysUtils.h"

namespace {

std::string TypeLibKey() {
    return "TypeLib\\" + StringFromCLSID(LIBID_KyComDS4);
}
std::string InterfaceKey() {
    return "Interface\\" + StringFromCLSID(IID_IKyFindHandler);
}

// Keys deepest first, so each is a leaf when it goes.
const char* const kTypeLibParts[] = {"\\1.0\\0\\win32", "\\1.0\\0", "\\1.0\\FLAGS",
                                     "\\1.0\\HELPDIR",  "\\1.0",    ""};
// Values such as Version need no entry of their own, since they go with their key.
const char* const kInterfaceParts[] = {"\\ProxyStubClsid32", "\\TypeLib", ""};

} // namespace

HRESULT RegisterKyComDS4TypeLibrary(const std::string& libraryPath) {
    const std::string lib = TypeLibKey();
    const std::string iface = InterfaceKey();
    // The chain stops at the first write that fails. HELPDIR gets the library's folder without the
    // last backslash: C:\Ky\KyComDS4.dll gives C:\Ky.
    const bool written =
        RegWriteString(HKEY_CLASSES_ROOT, lib + "\\1.0", "", "KyComDS4 Library") &&
        RegWriteString(HKEY_CLASSES_ROOT, lib + "\\1.0\\0\\win32", "", libraryPath) &&
        RegWriteString(HKEY_CLASSES_ROOT, lib + "\\1.0\\FLAGS", "", "0") &&
        RegWriteString(HKEY_CLASSES_ROOT, lib + "\\1.0\\HELPDIR", "",
                       ExcludeTrailingBackslash(ExtractFilePath(libraryPath))) &&
        RegWriteString(HKEY_CLASSES_ROOT, iface, "", "IKyFindHandler") &&
        // A dual interface is marshalled by the standard automation proxy.
        RegWriteString(HKEY_CLASSES_ROOT, iface + "\\ProxyStubClsid32", "",
                       "{00020424-0000-0000-C000-000000000046}") &&
        RegWriteString(HKEY_CLASSES_ROOT, iface + "\\TypeLib", "",
                       StringFromCLSID(LIBID_KyComDS4)) &&
        RegWriteString(HKEY_CLASSES_ROOT, iface + "\\TypeLib", "Version", "1.0");
    return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterKyComDS4TypeLibrary() {
    bool removed = true;
    // A key that is already gone counts as removed, so unregistering twice still succeeds. After a
    // failed deletion the flag stays false, yet the remaining keys are tried.
    const auto remove = [&removed](const std::string& key) {
        const LONG result = RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
        removed = removed && (result == static_cast<LONG>(ERROR_SUCCESS) ||
                              result == static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    };
    for (const char* part : kTypeLibParts)
        remove(TypeLibKey() + part);
    for (const char* part : kInterfaceParts)
        remove(InterfaceKey() + part);
    return removed ? S_OK : SELFREG_E_CLASS;
}
