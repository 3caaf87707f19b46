// Making and freeing the driver of a source by its name: "Storage" is the built-in record
// store, made without COM; any other name is a ProgID created through COM.
#pragma once

#include "kernel/IKyDataSource.h"

#include <string>

bool CreateDriverByProgID(const std::string& name, IKyDataSource*& driver);
IKyDataSource* CreateDriver(const std::string& name);
void FreeDriver(const std::string& name, IKyDataSource* driver);

// How the built-in record store is made and freed; set once at start-up by the storage.
struct StorageDriverHooks {
    IKyDataSource* (*Create)() = nullptr;
    void (*Free)(IKyDataSource*) = nullptr;
};
void SetStorageDriverHooks(StorageDriverHooks hooks);
