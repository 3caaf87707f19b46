#include "kernel/KyDataBases.h"

#include "kernel/Appdef.h"
#include "kernel/KyCatalogueItems.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"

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

void KyDataBases::SaveToRegistry(HKEY hive) const {
    TStringList paths;
    for (int i = 0; i < Count(); ++i)
        paths.Add(Get(i)->IniPath);
    RegWriteList(hive, ProgramKey() + "\\DataBases", paths);
}
