// The kernel's catalogue of zones: one KyDataBase per database.ini path of the registry list
// DataBases (in the hive AppRootKey names).
#pragma once

#include "kernel/KyDataBase.h"
#include "platform/win/WinRegistry.h"

#include <string>
#include <vector>

class KyDataBases : public KyDataBaseAdapter {
public:
    KyDataBases() : KyDataBaseAdapter("DataBases") {}

    // Every item becomes a database, kept even when its database.ini cannot be loaded.
    void LoadFromRegistry(HKEY hive);
    // A line for each zone whose database.ini could not be loaded, naming its folder and why:
    // no list shows such a zone, so whoever begins the program log tells them.
    std::vector<std::string> UnreadZones() const;
    // Writes the list, leaving out the zone without when one is named, unless the hive holds it
    // as it is: false when the hive refused the list (damaged or not writable), and then
    // nothing of it was written.
    bool SaveToRegistry(HKEY hive, const KyDataBase* without = nullptr) const;
};
