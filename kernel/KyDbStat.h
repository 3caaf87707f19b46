// A zone's statistics and indexing progress: written into database.ini by the kernel, filled
// by the application core, shown by the control centre. Sizes are 64-bit: zones pass 2 GB.
#pragma once

#include <cstdint>
#include <string>

struct KyDbStat {
    KyDbStat() { Clear(); }
    // Every number and text but Name and Path back to 0 and empty.
    void Clear();

    std::string Name;
    std::string Path;
    int32_t DocsCount = 0;
    int64_t DocsSize = 0;
    int32_t ChangedDocsCount = 0;
    int64_t ChangedDocsSize = 0;
    std::string TimeShedule;
    double TimeLastUpdate = 0; // days since 1899-12-30
    int32_t ProcessedCount = 0;
    std::string CurrentDocument;
    int64_t ProcessedSize = 0;
    int64_t FolderSize = 0;
};
