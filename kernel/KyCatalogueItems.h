// The kernel's registry lists (SubjectAreas, DataSources, DataBases under the program key):
// each item is a name or path, optionally a decimal flags item and a title after it.
#pragma once

#include "kernel/KyDataSource.h"
#include "kernel/KySubjectArea.h"
#include "platform/win/WinRegistry.h"

#include <string>

struct KyCatalogueItem {
    std::string Name;
    int Flags = 0;
    std::string Title;
};

// The text before the first comma is the name; between the first and second comma the flags
// (0 when not a number); after the second comma, commas included, the title.
KyCatalogueItem ParseCatalogueItem(const std::string& item);

// Each item with a name becomes a subject area (loaded at once) or a named, unopened source.
void LoadSubjectAreasFromRegistry(KySubjectAreaAdapter& list, HKEY hive);
void LoadDataSourcesFromRegistry(KyDataSourceAdapter& list, HKEY hive);
