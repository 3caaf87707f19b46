// Class activation, in-process only: a class exists when HKEY_CLASSES_ROOT registers it
// ("<ProgID>\CLSID" and "CLSID\{guid}\InprocServer32" naming its library); the library is
// loaded once and asked for the class through its exported DllGetClassObject. A library path
// is only ever taken from that registration.
#pragma once

#include "platform/com/ComTypes.h"

// The class of a ProgID (compared without regard to case); REGDB_E_CLASSNOTREG when none.
HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid);

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Counted per thread; S_FALSE when the thread was already initialised.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// Loads the library (a Windows-form path) and calls its exported DllRegisterServer or
// DllUnregisterServer, as an installer registers a COM server.
HRESULT RegisterServerLibrary(const std::string& path);
HRESULT UnregisterServerLibrary(const std::string& path);
