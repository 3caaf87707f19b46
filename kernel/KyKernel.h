// The search kernel of the process: the catalogue (zones, subject areas, kernel-level
// sources, loaded from the registry), the open connections and result sets, and the command
// language run on a connection.
// Lock order everywhere: the server's query lock, then this kernel lock, then a source's lock.
#pragma once

#include "kernel/KyConnect.h"
#include "kernel/KyDataBases.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDataSource.h"
#include "kernel/KySubjectArea.h"
#include "platform/vcl/TCriticalSection.h"

#include <memory>
#include <utility>
#include <vector>

// A copy of a zone's description and statistics, taken under the kernel lock, for threads
// that must not hold the catalogue's own objects.
struct KyDataBaseInfo {
    std::string Name;
    std::string Title;
    std::string Folder;
    std::string Server;
    std::string SubjectArea;
    std::string IniPath;
    int Status = 0;
    KyDbStat Stat;
};

class KyKernel : public KyObject {
public:
    explicit KyKernel(const std::string& initText);
    ~KyKernel();
    KyKernel(const KyKernel&) = delete;
    KyKernel& operator=(const KyKernel&) = delete;

    // A connection handle (from 1), or 0 for an unknown zone. "Kernel" always connects.
    int Connect(const std::string& name);
    // Closes the connection's open result sets, then the connection: 1, or 0 when unknown or
    // when a source of its zone could not close cleanly (an indexing session's inserts since
    // the last clean close are then not on disk). A connection is used by one thread: only
    // that thread ends it.
    int Disconnect(int handle);
    // The same, switching documents of the zone's store active or deleted in the close that
    // makes the connection's inserts durable (KyDataBase::CloseSources).
    int Disconnect(int handle, const std::vector<std::pair<int, bool>>& switched);
    int Kill(int handle);
    // A result-set handle (from 1001) for a successful SELECT, 1 for any other success, 0.
    int ExecSQL(int handle, const std::string& command);
    // The same for a SELECT of flags alone whose IDD condition is the listed IDs: the list is
    // handed to the store whole, in place of the condition's text (a long list printed and
    // read back costs more than the test). Borrowed for the command only.
    int ExecSQL(int handle, const std::string& command, const TIDList& listed);
    int GetLastResult(int handle);
    int GetResultValue(int handle);
    // The open set of a handle; it stays the kernel's.
    int Fetch(int handle, KyDataSet*& set);
    int CloseHandle(int handle);
    int AttachDataBase(const std::string& folder);
    int DetachDataBase(const std::string& name);
    // The source a command addresses: a zone's "Storage" or "Server", or a kernel-level
    // source made and opened on first use.
    KyDataSource* GetDataSource(KyDataBase* database, KyDataSet* set);

    bool GetDataBaseInfo(const std::string& name, KyDataBaseInfo& info);
    std::vector<KyDataBaseInfo> GetDataBaseInfos();
    // An update's statistics stored into the zone's catalogue entry and database.ini.
    int SetStatistics(const std::string& name, const KyDbStat& stat);
    KySubjectArea* FindSubjectArea(const std::string& name) const;

    TCriticalSection Lock; // recursive
    int LastHandle = 1000;
    int LastConnection = 0;
    std::unique_ptr<KyObjAdapter> Catalogue; // the five lists below, not owned
    std::unique_ptr<KyConnections> Connections;
    std::unique_ptr<KySubjectAreaAdapter> SubjectAreas;
    std::unique_ptr<KyDataBases> DataBases;
    std::unique_ptr<KyDataSetAdapter> Handles;
    std::unique_ptr<KyDataSourceAdapter> DataSources;

private:
    int ExecSQL(int handle, const std::string& command, const TIDList* listed);
    KyConnect* FindConnection(int handle);
    int CloseSetsOf(int handle);
    int RunCommand(KyConnect& connection, const std::string& verb, const std::string& command,
                   KyDataSet& set, bool& connectionFreed);
    int CreateBase(const std::string& command, KyDataSet& set);
    int DropBase(const std::string& command, int issuer);
    int Select(const std::string& command, KyDataBase* database, KyDataSet& set);
    int Insert(const std::string& command, KyDataBase* database, KyDataSet& set);
    int Delete(const std::string& command, KyDataBase* database, KyDataSet& set);
    int Update(const std::string& command, KyDataBase* database, KyDataSet& set);
    void PrepareDataSet(KyDataSet& set, int command);
    int SelectSystemTable(KyDataSet& set);
};
