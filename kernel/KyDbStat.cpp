/*
 * Resets a statistics record in place, so one object can be filled again.
 */
#include "kernel/KyDbStat.h"

void KyDbStat::Clear() {
    DocsCount = 0;
    DocsSize = 0;
    ChangedDocsCount = 0;
    ChangedDocsSize = 0;
    TimeShedule.clear();
    TimeLastUpdate = 0;
    ProcessedCount = 0;
    CurrentDocument.clear();
    ProcessedSize = 0;
    FolderSize = 0;
}
