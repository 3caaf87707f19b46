/*
 * Builds the kernel's lists at start, hands out connections and result sets by number, and takes
 * everything down in a fixed order at the end. The lists are shared by the process's threads, so
 * the methods that search or change them mostly hold Lock; it is recursive, which lets them call
 * one another while holding it. An object that is to go is taken off its list first and then
 * freed. Zone descriptions leave the kernel as copies, while sets and sources are handed out as
 * pointers it still owns.
 */
#include "kernel/KyKernel.h"

#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyCatalogueItems.h"
#include "kernel/KyStorage.h"
#include "platform/vcl/SysUtils.h"

#include <mutex>

namespace {
// AttachDataBase and DetachDataBase give these in place of 0 or 1, so a caller must compare the
// result with 1 and not merely test it for non-zero.
constexpr int kLoadFailed = 259;
constexpr int kBadParameters = 4096;
constexpr int kKernelNotDetachable = 256;
constexpr int kConnectionOpen = 262;
} // namespace

KyKernel::KyKernel(const std::string& initText)
    : Catalogue(std::make_unique<KyObjAdapter>("Catalogue")),
      Connections(std::make_unique<KyConnections>()),
      SubjectAreas(std::make_unique<KySubjectAreaAdapter>("SubjectAreas")),
      DataBases(std::make_unique<KyDataBases>()),
      Handles(std::make_unique<KyDataSetAdapter>("Handles")),
      DataSources(std::make_unique<KyDataSourceAdapter>("DataSources")) {
    InstallStorageDriver();
    // When the definition does not load, the registry is not read and the lists start empty, yet
    // the kernel still accepts connections to "Kernel".
    if (LoadProgramDefinition(initText)) {
        LoadSubjectAreasFromRegistry(*SubjectAreas, HKEY_LOCAL_MACHINE);
        LoadDataSourcesFromRegistry(*DataSources, HKEY_LOCAL_MACHINE);
        DataBases->LoadFromRegistry(AppRootKey);
    }
    // The catalogue borrows these lists so that SelectSystemTable can find one by its name.
    for (KyObjAdapter* list :
         std::initializer_list<KyObjAdapter*>{Connections.get(), Handles.get(), SubjectAreas.get(),
                                              DataSources.get(), DataBases.get()})
        Catalogue->Add(list);
}

KyKernel::~KyKernel() {
    if (!AppVendor.empty() && !AppName.empty() && !AppVersion.empty())
        DataBases->SaveToRegistry(AppRootKey);
    // The catalogue must forget the borrowed lists before their owners free them below.
    Catalogue->ClearList();
    // Result sets go before the connections and sources whose kept drivers they may use.
    Handles.reset();
    Connections.reset();
    DataSources.reset();
    DataBases.reset();
    SubjectAreas.reset();
}

KyConnect* KyKernel::FindConnection(int handle) {
    std::lock_guard<TCriticalSection> guard(Lock);
    // Handles start at 1 because LastConnection is raised before use, so 0 can mean no connection.
    // The pointer is used after the lock is released, which relies on one thread using and ending
    // a connection.
    return handle == 0 ? nullptr : Connections->FindById(handle);
}

int KyKernel::Connect(const std::string& name) {
    std::lock_guard<TCriticalSection> guard(Lock);
    std::string iniPath;
    if (name != "Kernel") {
        const KyDataBase* database = DataBases->Find(name);
        if (!database)
            return 0;
        iniPath = database->IniPath;
    }
    const int handle = ++LastConnection;
    // The connection gets the zone's ini path and not the catalogue's object, so the two do not
    // share one KyDataBase.
    Connections->Add(new KyConnect(handle, iniPath));
    return handle;
}

int KyKernel::CloseSetsOf(int handle) {
    std::lock_guard<TCriticalSection> guard(Lock);
    // Walking backwards keeps the remaining indexes valid while entries are deleted.
    for (int i = Handles->Count() - 1; i >= 0; --i)
        if (Handles->Get(i)->ConnectionHandle == handle)
            Handles->Delete(i);
    return 1;
}

int KyKernel::Disconnect(int handle) {
    return Disconnect(handle, {});
}

int KyKernel::Disconnect(int handle, const std::vector<std::pair<int, bool>>& switched) {
    std::lock_guard<TCriticalSection> guard(Lock);
    KyConnect* connection = handle == 0 ? nullptr : Connections->FindById(handle);
    if (!connection)
        return 0;
    // The connection's sets hold drivers its sources keep: they go first.
    CloseSetsOf(handle);
    // A source that fails to close changes only the result: the connection is removed and freed
    // all the same, so the handle is gone after a 0 too.
    int closed = 1;
    if (connection->DataBase && connection->DataBase->SourcesOpen)
        closed = connection->DataBase->CloseSources(switched);
    Connections->Remove(connection);
    delete connection;
    return closed;
}

int KyKernel::Kill(int handle) {
    Disconnect(handle);
    // An unknown handle also gives 1, as Disconnect's result is not passed on.
    return 1;
}

int KyKernel::GetLastResult(int handle) {
    std::lock_guard<TCriticalSection> guard(Lock);
    const KyConnect* connection = handle == 0 ? nullptr : Connections->FindById(handle);
    return connection ? connection->Status : 0;
}

int KyKernel::GetResultValue(int handle) {
    std::lock_guard<TCriticalSection> guard(Lock);
    const KyConnect* connection = handle == 0 ? nullptr : Connections->FindById(handle);
    return connection ? connection->Flags : 0;
}

int KyKernel::Fetch(int handle, KyDataSet*& set) {
    std::lock_guard<TCriticalSection> guard(Lock);
    set = Handles->FindById(handle);
    return set ? 1 : 0;
}

int KyKernel::CloseHandle(int handle) {
    std::unique_ptr<KyDataSet> set;
    {
        std::lock_guard<TCriticalSection> guard(Lock);
        // The set is owned here from now on, so Remove has to take it off the list without freeing
        // it.
        set.reset(Handles->FindById(handle));
        if (!set)
            return 0;
        Handles->Remove(set.get());
        // The driver may be one a source keeps for other connections too.
        set->ReleaseDriver();
    }
    // What is left is the set's own (its fields, conditions and any answer it holds): a large
    // set is freed without holding up every other connection.
    set.reset();
    return 1;
}

int KyKernel::AttachDataBase(const std::string& folder) {
    const std::string iniPath = ExcludeTrailingBackslash(folder) + "\\database.ini";
    if (!FileExists(iniPath)) {
        WriteAppLog("The zone folder " + folder + " is not attached: " + ZoneIniFault(iniPath));
        return kLoadFailed;
    }
    // The zone is loaded before the lock is taken, so reading its file holds up no other thread.
    // Any status but 1 goes to the caller as it is.
    auto database = std::make_unique<KyDataBase>(iniPath);
    if (database->Status != 1) {
        WriteAppLog("The zone folder " + folder + " is not attached: " + ZoneIniFault(iniPath));
        return database->Status;
    }
    // A zone is attached only under a name it could have been made with.
    if (!IsUsableZoneName(database->Name)) {
        WriteAppLog("The zone folder " + folder + " is not attached: its name \"" + database->Name +
                    "\" is no name a zone can have");
        return kBadParameters;
    }
    std::lock_guard<TCriticalSection> guard(Lock);
    DataBases->Add(database.release());
    DataBases->SaveToRegistry(AppRootKey);
    return 1;
}

int KyKernel::DetachDataBase(const std::string& name) {
    if (name == "Kernel")
        return kKernelNotDetachable;
    std::lock_guard<TCriticalSection> guard(Lock);
    KyDataBase* database = DataBases->Find(name);
    if (!database)
        return 0;
    // One open connection to the zone is enough to refuse. On success the entry just leaves the
    // list; unlike DROP BASE, this deletes no files.
    if (Connections->Find(name))
        return kConnectionOpen;
    DataBases->Remove(database);
    delete database;
    return 1;
}

KyDataSource* KyKernel::GetDataSource(KyDataBase* database, KyDataSet* set) {
    std::lock_guard<TCriticalSection> guard(Lock);
    if (database)
        return database->GetSource(set->SourceName);
    // Without a zone the source is looked up by name in the kernel's own list. One that did not
    // open stays listed, gives null, and is opened again on the next request.
    KyDataSource* source = DataSources->Find(set->SourceName);
    if (!source) {
        source = new KyDataSource(set->SourceName, "Kernel");
        DataSources->Add(source);
    } else if (!source->Opened) {
        source->Open(set->SourceName, "");
    }
    // Decided under the lock: a caller never runs a command on a source that another thread
    // is still describing.
    return source->Opened ? source : nullptr;
}

namespace {
KyDataBaseInfo InfoOf(const KyDataBase& database) {
    // The values are matched to KyDataBaseInfo's fields by position. Most are texts, so a changed
    // order would still compile and silently swap them.
    return {database.Name,        database.Title,   database.Folder, database.Server,
            database.SubjectArea, database.IniPath, database.Status, database.Stat};
}
} // namespace

bool KyKernel::GetDataBaseInfo(const std::string& name, KyDataBaseInfo& info) {
    std::lock_guard<TCriticalSection> guard(Lock);
    const KyDataBase* database = DataBases->Find(name);
    if (!database)
        return false;
    info = InfoOf(*database);
    return true;
}

std::vector<KyDataBaseInfo> KyKernel::GetDataBaseInfos() {
    std::lock_guard<TCriticalSection> guard(Lock);
    std::vector<KyDataBaseInfo> infos;
    for (int i = 0; i < DataBases->Count(); ++i)
        infos.push_back(InfoOf(*DataBases->Get(i)));
    return infos;
}

int KyKernel::SetStatistics(const std::string& name, const KyDbStat& stat) {
    std::lock_guard<TCriticalSection> guard(Lock);
    KyDataBase* database = DataBases->Find(name);
    return database ? database->SetStatistics(stat) : 0;
}

KySubjectArea* KyKernel::FindSubjectArea(const std::string& name) const {
    return SubjectAreas->Find(name);
}
