#include "kernel/KyDataBases.h"

#include "kernel/Appdef.h"
#include "kernel/KyCatalogueItems.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"

namespace {

bool SameLines(const TStringList& a, const TStringList& b) {
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a.Strings(i) != b.Strings(i))
            return false;
    return true;
}

} // namespace

void KyDataBases::LoadFromRegistry(HKEY hive) {
    TStringList items;
    RegReadList(hive, ProgramKey() + "\\DataBases", items);
    for (int i = 0; i < items.Count(); ++i) {
        const KyCatalogueItem item = ParseCatalogueItem(items.Strings(i));
        if (item.Name.empty())
            continue;
        auto* database = new KyDataBase(item.Name);
        database->Flags = item.Flags;
        if (!item.Title.empty())
            database->Title = item.Title;
        Add(database);
    }
}

std::vector<std::string> KyDataBases::UnreadZones() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Count(); ++i)
        if (const KyDataBase* database = Get(i); database->Status != 1)
            lines.push_back("The zone folder " + database->Folder +
                            " cannot be read: " + ZoneIniFault(database->IniPath));
    return lines;
}

bool KyDataBases::SaveToRegistry(HKEY hive, const KyDataBase* without) const {
    TStringList paths;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != without)
            paths.Add(Get(i)->IniPath);
    const std::string key = ProgramKey() + "\\DataBases";
    // A list the hive holds already is not written again: every write rewrites the whole hive
    // and waits for the disk, and each kernel writes its list when it ends.
    TStringList stored;
    if (RegReadList(hive, key, stored) == paths.Count() && SameLines(stored, paths))
        return true;
    // An empty list gives 0 from RegWriteList whether it was written or not: it is its Count
    // alone, written here so that a refusal shows.
    if (paths.Count() == 0)
        return RegWriteInt(hive, key, "Count", 0) == 1;
    return RegWriteList(hive, key, paths) == paths.Count();
}
