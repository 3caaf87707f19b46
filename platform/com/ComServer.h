// The server side of COM for our libraries: reference-counted objects, class factories, the
// library's count of live objects and server locks, and self-registration of in-process
// classes under HKEY_CLASSES_ROOT. Every library that links this keeps its own counts.
#pragma once

#include "platform/com/ComTypes.h"

#include <atomic>
#include <new>

// The four exports of a server library (DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer) are declared with this.
#define KY_COM_EXPORT extern "C" __attribute__((visibility("default")))

void ComModuleObjectCreated();
void ComModuleObjectDestroyed();
void ComModuleLockServer(bool lock);
// S_OK when no object and no server lock of this library is alive, else S_FALSE.
HRESULT ComModuleCanUnloadNow();

// An object implementing one interface besides IUnknown. Counts are atomic: a driver may be
// released on another thread than the one that made it.
template <class Interface, const IID& InterfaceIid> class ComObject : public Interface {
public:
    ComObject() { ComModuleObjectCreated(); }
    virtual ~ComObject() { ComModuleObjectDestroyed(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == InterfaceIid) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1}; // the creator's reference
};

// Makes objects of class T, which must derive from ComObject. Aggregation is refused.
template <class T> class ComClassFactory : public ComObject<IClassFactory, IID_IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        T* instance = new (std::nothrow) T();
        if (!instance)
            return E_OUTOFMEMORY;
        const HRESULT result = instance->QueryInterface(iid, object);
        instance->Release();
        return result;
    }
    HRESULT LockServer(BOOL lock) override {
        ComModuleLockServer(lock != FALSE);
        return S_OK;
    }
};

// The factory of T for DllGetClassObject.
template <class T> HRESULT GetClassFactory(REFIID iid, void** object) {
    auto* factory = new (std::nothrow) ComClassFactory<T>();
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

// DllGetClassObject over a library's table of classes, each entry naming its Clsid and
// Factory: the factory of the asked class, or CLASS_E_CLASSNOTAVAILABLE.
template <class Table>
HRESULT ClassObjectFromTable(const Table& table, REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const auto& entry : table)
        if (entry.Clsid == clsid)
            return entry.Factory(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Writes CLSID\{clsid} (description), its InprocServer32 (library path, ThreadingModel
// "Apartment") and ProgID keys, and <ProgID>\CLSID; SELFREG_E_CLASS when a write fails.
HRESULT RegisterInprocClass(REFCLSID clsid, const std::string& progId,
                            const std::string& description, const std::string& libraryPath);
// Removes those keys; keys that are already gone are no failure.
HRESULT UnregisterInprocClass(REFCLSID clsid, const std::string& progId);

// The Windows-form path of the library holding this address.
std::string ServerLibraryPath(const void* addressInLibrary);
