// One kernel connection: to a zone (with its own freshly loaded database and open sources)
// or to the system connection "Kernel".
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/KyDataBase.h"

#include <memory>

class KyConnect : public KyObject {
public:
    // An empty path makes the "Kernel" connection.
    KyConnect(int handle, const std::string& iniPath);

    // Id: the handle; Name: the zone or "Kernel"; Flags: the ResultValue of the last command
    // other than SELECT; Status: the last command's status.
    std::unique_ptr<KyDataBase> DataBase;
};

class KyConnections : public KyClassAdapter<KyConnect> {
public:
    KyConnections() : KyClassAdapter<KyConnect>("Connections") {}
};
