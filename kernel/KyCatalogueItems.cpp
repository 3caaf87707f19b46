/*
 * Reads registry lists of comma-separated items and adds an object for each named one to the
 * caller's adapter. LoadList reads and parses the items, and the lambda passed to it builds the
 * area or source.
 */
#include "kernel/KyCatalogueItems.h"

#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"

namespace {

template <class Make> void LoadList(HKEY hive, const std::string& listName, Make make) {
    TStringList items;
    RegReadList(hive, ProgramKey() + "\\" + listName, items);
    for (int i = 0; i < items.Count(); ++i) {
        const KyCatalogueItem item = ParseCatalogueItem(items.Strings(i));
        if (!item.Name.empty())
            make(item);
    }
}

} // namespace

// Only the first two commas separate, so "Docs,3,Red, blue" gives Name "Docs", Flags 3 and Title
// "Red, blue". An item without a comma is all name.
KyCatalogueItem ParseCatalogueItem(const std::string& item) {
    KyCatalogueItem parsed;
    const size_t first = item.find(',');
    parsed.Name = item.substr(0, first);
    if (first == std::string::npos)
        return parsed;
    const size_t second = item.find(',', first + 1);
    const std::string flags = item.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    // Empty flags, as in "Docs,,Red", keep the default; text that is no number gives 0.
    if (!flags.empty())
        parsed.Flags = StrToIntDef(flags, 0);
    if (second != std::string::npos)
        parsed.Title = item.substr(second + 1);
    return parsed;
}

void LoadSubjectAreasFromRegistry(KySubjectAreaAdapter& list, HKEY hive) {
    LoadList(hive, "SubjectAreas", [&list](const KyCatalogueItem& item) {
        auto* area = new KySubjectArea(item.Name);
        area->Flags = item.Flags;
        // Without a title in the item, the area keeps the one it was constructed with.
        if (!item.Title.empty())
            area->Title = item.Title;
        list.Add(area);
    });
}

void LoadDataSourcesFromRegistry(KyDataSourceAdapter& list, HKEY hive) {
    LoadList(hive, "DataSources", [&list](const KyCatalogueItem& item) {
        auto* source = new KyDataSource(item.Name, "");
        source->Flags = item.Flags;
        source->Title = item.Title;
        list.Add(source);
    });
}
