// KyComDS4: the in-process COM server of document sources, converters and the full-text
// index server. It carries its own build of the shared kernel parts, so its program
// definition is its own; only the four server exports leave the library.
#include "DataSources/KyComDS4Classes.h"
#include "DataSources/KyComDS4TypeLibrary.h"
#include "platform/com/ComServer.h"

KY_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    return ClassObjectFromTable(KyComDS4ClassTable(), clsid, iid, object);
}

KY_COM_EXPORT HRESULT DllCanUnloadNow() {
    return ComModuleCanUnloadNow();
}

KY_COM_EXPORT HRESULT DllRegisterServer() {
    const std::string path = ServerLibraryPath(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty())
        return SELFREG_E_CLASS;
    for (const KyComClass& entry : KyComDS4ClassTable())
        if (FAILED(RegisterInprocClass(entry.Clsid, entry.ProgID, "", path)))
            return SELFREG_E_CLASS;
    return RegisterKyComDS4TypeLibrary(path);
}

KY_COM_EXPORT HRESULT DllUnregisterServer() {
    HRESULT result = S_OK;
    for (const KyComClass& entry : KyComDS4ClassTable())
        if (FAILED(UnregisterInprocClass(entry.Clsid, entry.ProgID)))
            result = SELFREG_E_CLASS;
    const HRESULT library = UnregisterKyComDS4TypeLibrary();
    return FAILED(result) ? result : library;
}
