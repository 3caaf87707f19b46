// The kernel's description of a data source: its tables with the commands each allows, the
// driver it keeps open (persistent or cached) and the lock that serialises commands on it.
#pragma once

#include "kernel/KyRecBlock.h"
#include "platform/vcl/TCriticalSection.h"

#include <memory>

class KyDataSet;
class KyDataSourceThread;

class KyDataSource : public KyRecBlockAdapter {
public:
    // With an alias the source is opened at once; without one it is only a named entry.
    KyDataSource(const std::string& name, const std::string& alias);
    ~KyDataSource();

    // Describes the source's tables and, for a persistent source, opens and keeps its driver.
    // -1 when no driver can be made; 1 at once when already opened.
    int Open(const std::string& name, const std::string& alias);
    // Runs one command: 1, 0 (no set, not opened), 0x100006 (the table does not allow the
    // command), -1 (no driver), 0x100003 (open failed), 0x100004 (execute failed), or the
    // kept driver's own result.
    int Execute(KyDataSet* set);
    // "SELECT Info": the tables, or one table's fields, from the kept definitions.
    int DescribeTables(KyDataSet* set);
    // 1, or 0 when the kept driver could not close cleanly (what it held is not on disk).
    int Close();

    std::unique_ptr<KyDataSourceThread> Driver;
    TCriticalSection Lock;
    std::string Alias;
    bool Opened = false;

private:
    std::string SettingsText() const;
    void DescribeWith(KyDataSourceThread& driver);
    int ExecuteOnce(KyDataSet* set);
};

using KyDataSourceAdapter = KyClassAdapter<KyDataSource>;
