/*
 * Picks the way a driver is made and freed from the source name alone. CreateDriver and FreeDriver
 * must get the same name, or a COM object would reach the storage hook, or the reverse. Until
 * SetStorageDriverHooks has run, "Storage" gives no driver.
 */
#include "kernel/KyDrivers.h"

#include "platform/com/ComRuntime.h"

namespace {
StorageDriverHooks storageHooks;
}

void SetStorageDriverHooks(StorageDriverHooks hooks) {
    storageHooks = hooks;
}

bool CreateDriverByProgID(const std::string& name, IKyDataSource*& driver) {
    driver = nullptr;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(name, &clsid)))
        return false;
    void* object = nullptr;
    // This fails when COM is not initialised on the calling thread. The reference gained here is
    // the one FreeDriver releases.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IKyDataSource, &object)) ||
        !object)
        return false;
    driver = static_cast<IKyDataSource*>(object);
    return true;
}

IKyDataSource* CreateDriver(const std::string& name) {
    if (name == "Storage")
        return storageHooks.Create ? storageHooks.Create() : nullptr;
    IKyDataSource* driver = nullptr;
    return CreateDriverByProgID(name, driver) ? driver : nullptr;
}

void FreeDriver(const std::string& name, IKyDataSource* driver) {
    if (!driver)
        return;
    if (name == "Storage") {
        if (storageHooks.Free)
            storageHooks.Free(driver);
        return;
    }
    driver->Release();
}
