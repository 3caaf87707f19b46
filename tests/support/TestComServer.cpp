/*
 * Exports the four COM entry points of a test library and answers them from the table that
 * TestComClasses returns.
 */
#include "tests/support/TestComServer.h"

#include "platform/com/ComServer.h"

#include <string>

KY_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    return ClassObjectFromTable(TestComClasses(), clsid, iid, object);
}

KY_COM_EXPORT HRESULT DllCanUnloadNow() {
    return ComModuleCanUnloadNow();
}

KY_COM_EXPORT HRESULT DllRegisterServer() {
    // The function's own address tells which loaded library to register.
    const std::string path = ServerLibraryPath(reinterpret_cast<const void*>(&DllRegisterServer));
    // Stops at the first failure; classes registered before it stay registered.
    for (const TestComClass& entry : TestComClasses())
        if (FAILED(RegisterInprocClass(entry.Clsid, entry.ProgId, entry.ProgId, path)))
            return SELFREG_E_CLASS;
    return S_OK;
}

KY_COM_EXPORT HRESULT DllUnregisterServer() {
    for (const TestComClass& entry : TestComClasses())
        UnregisterInprocClass(entry.Clsid, entry.ProgId);
    return S_OK;
}
