/*
 * Opens a zone's database for a connection, whose Status becomes 0 when loading or opening fails.
 */
#include "kernel/KyConnect.h"

KyConnect::KyConnect(int handle, const std::string& iniPath) {
    Id = handle;
    if (iniPath.empty()) {
        Name = "Kernel";
        return;
    }
    DataBase = std::make_unique<KyDataBase>(iniPath);
    Name = DataBase->Name;
    Status = DataBase->OpenSources();
}
