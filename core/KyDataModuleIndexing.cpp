// Preview and indexing: the walk of a zone's include folders into descriptor lines, the
// inserts of the documents found, and the descriptor chains of stored documents.
#include "core/KyDataModule.h"

#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyDocKey.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyFlags.h"
#include "kernel/KyLog.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/FolderWalkGuard.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinShellFolders.h"

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace {

// The document sources that list folders of the file system and of shares.
bool IsFolderSource(const std::string& source) {
    return source == "KyFiles" || source == "KyNetwork";
}

int64_t SizeOf(const std::string& text) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end && end != text.c_str() && *end == '\0' && value > 0 ? value : 0;
}

// The folder tree names a folder below its personal-folder root relative to that folder's
// parent ("Documents\Reports"), and the file-system source resolves such a name itself; the
// checks made here need the full path.
std::string FullFolderPath(const std::string& path) {
    if (path.find(':') == 1 || path.compare(0, 2, "\\\\") == 0)
        return path;
    const std::string full = BelowPersonalFolder(path);
    return full.empty() ? path : full;
}

// A path lies under a folder when it is the folder or starts with it and a backslash.
bool LiesUnder(const std::string& path, const std::string& folder) {
    const std::string prefix = IncludeTrailingBackslash(FullFolderPath(folder));
    return path.size() > prefix.size() && AnsiSameText(path.substr(0, prefix.size()), prefix) &&
           path.find("\\..\\") == std::string::npos && !path.ends_with("\\..");
}

// Sources give extensions in upper case; the type lists hold them as they were typed.
const KyObject* FindExtension(KyDataSources& types, const std::string& extension) {
    const KyObject* item = types.FindByExtension(extension);
    return item ? item : types.FindByExtension(AnsiLowerCase(extension));
}

// Documents whose lines wait for the next close of the zone connection.
class PendingLog {
public:
    explicit PendingLog(const KyLog& log) : log_(log) {}
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    size_t Size() const { return lines_.size(); }
    void Flush() {
        for (const std::string& line : lines_)
            log_.Write(line);
        lines_.clear();
    }

private:
    const KyLog& log_;
    std::vector<std::string> lines_;
};

} // namespace

// One include folder's walk: the folders entered so far, by device and inode.
struct KyDataModule::Walk {
    std::set<std::pair<uint64_t, uint64_t>> entered;
    const KyLog* log = nullptr;
};

bool CutDescriptorPair(std::string& chain, std::string& name, std::string& descriptor) {
    const size_t bar = chain.find('|');
    name = chain.substr(0, bar);
    chain = bar == std::string::npos ? std::string() : chain.substr(bar + 1);
    const size_t next = chain.find('|');
    descriptor = chain.substr(0, next);
    chain = next == std::string::npos ? std::string() : chain.substr(next + 1);
    return !name.empty();
}

int FindDescriptor(const KyRecBlock& block, const std::string& source, const std::string& path) {
    for (int i = 0; i < block.Count(); ++i) {
        const KyRecString* field = block.Get(i);
        if (field->Name == source && field->Title == path)
            return i;
    }
    return -1;
}

int CheckPathAvailable(const std::string& path) {
    WIN32_FIND_DATAA data;
    const HANDLE find =
        FindFirstFileA(IncludeTrailingBackslash(FullFolderPath(path)) + "*.*", &data);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        return PATH_AVAILABLE;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
        return PATH_AVAILABLE; // an empty folder
    if (path.compare(0, 2, "\\\\") == 0 &&
        (error == ERROR_REM_NOT_LIST || error == ERROR_NETWORK_BUSY ||
         error == ERROR_BAD_NET_NAME || error == ERROR_BAD_NETPATH))
        return PATH_NET_NOT_AVAILABLE;
    return PATH_OTHER_ERROR;
}

void KyDataModule::ReloadTypes() {
    auto types = std::make_shared<KyDataSources>();
    types->LoadFromRegistry(AppRootKey);
    SetTypes(std::move(types));
}

std::shared_ptr<KyDataSources> KyDataModule::GetTypes() const {
    std::lock_guard<std::mutex> guard(typesLock_);
    return types_;
}

void KyDataModule::SetTypes(std::shared_ptr<KyDataSources> types) {
    // Readers on other threads only look things up: the merged extensions are built before
    // the set is shared, so no lookup builds them under a reader's feet.
    types->BuildAllExtensions();
    std::lock_guard<std::mutex> guard(typesLock_);
    types_ = std::move(types);
}

bool KyDataModule::Update(const std::string& name) {
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(name, info))
        return false;
    KyDataSources zoneTypes(info.Folder);
    KyRecBlock include("DescInclude");
    KyRecBlock exclude("DescExclude");
    std::string folder;
    GetBaseScope(name, include, exclude, folder);
    KyDBLog log(Kernel.get(), name);
    log.DeleteFile();
    log.LogStarted("Update");
    const int previewed = Preview(PRC_STATE_UPDATE, name, include, exclude, zoneTypes);
    try {
        if (previewed && !ProcessStopFlag)
            Indexing(PRC_STATE_UPDATE, name, include, exclude, zoneTypes);
    } catch (...) {
        log.LogEnded("Update");
        throw;
    }
    log.LogEnded("Update");
    return true;
}

int KyDataModule::Preview(int mode, const std::string& name, const KyRecBlock& include,
                          const KyRecBlock& exclude, KyDataSources& zoneTypes) {
    const int kc = Kernel->Connect("Kernel");
    if (kc == 0)
        return 0;
    ProcessState = mode;
    int zc = 0;
    if (mode == PRC_STATE_UPDATE || mode == PRC_STATE_EXTEND) {
        KyDataBaseInfo info;
        zc = Kernel->Connect(name);
        KySubjectArea* area = Kernel->GetDataBaseInfo(name, info)
                                  ? Kernel->FindSubjectArea(info.SubjectArea)
                                  : nullptr;
        if (zc == 0 || !area || !area->Words()) {
            Kernel->Disconnect(zc);
            Kernel->Disconnect(kc);
            ProcessState = PRC_STATE_NOTHING;
            return 0;
        }
        KeyLength = area->Words()->MaxWordLen;
    }
    Stat->Clear();
    Stat->Name = name;
    DescList->Clear();
    IDList->Clear();
    staleIds_.clear();
    throttleCount_ = 0;
    ReloadTypes();
    FireEvent(3, *Stat);
    KyDBLog log(Kernel.get(), name);
    log.LogStarted("Preview");
    NetError = false;
    for (int i = 0; i < include.Count() && !ProcessStopFlag; ++i) {
        const KyRecString& folder = *include.Get(i);
        const std::string& path = folder.Title;
        // Mended: a missing or unlistable folder, local or on a share, counts as unreachable, so
        // that no record is deleted because a disk or a mount is gone.
        if (CheckPathAvailable(path) != PATH_AVAILABLE) {
            NetError = true;
            log.Write("[NET_RESOURCE_NOT_AVAILABLE] " + path);
            WriteAppLog("The folder " + path + " of the zone " + name + " cannot be listed");
            continue;
        }
        log.Write("Path : " + path);
        const int countBefore = Stat->ChangedDocsCount;
        const int64_t sizeBefore = Stat->ChangedDocsSize;
        Walk walk;
        walk.log = &log;
        KyRecString top(folder);
        top.Value.clear();
        WalkFolder(walk, kc, zc, top, exclude, zoneTypes);
        log.Write("New documents found : " + std::to_string(Stat->ChangedDocsCount - countBefore) +
                  " (" + FormatSizeMb(Stat->ChangedDocsSize - sizeBefore) + ")");
    }
    // Mended: an extension keeps the counts of the documents already stored, as an update does.
    if (mode != PRC_STATE_UPDATE && mode != PRC_STATE_EXTEND) {
        Stat->DocsCount = Stat->ChangedDocsCount;
        Stat->DocsSize = Stat->ChangedDocsSize;
    }
    ProcessState = PRC_STATE_NOTHING;
    FireEvent(4, *Stat);
    Kernel->Disconnect(zc);
    Kernel->Disconnect(kc);
    if (DebugDescList)
        WriteDescList();
    log.LogEnded("Preview");
    return 1;
}

void KyDataModule::WriteDescList() const {
    DescList->SaveToFile(ProgramDir + "\\DescList.txt");
}

bool KyDataModule::ListingFailed(const std::string& source, const std::string& folder) const {
    return IsFolderSource(source) && CheckPathAvailable(folder) != PATH_AVAILABLE;
}

void KyDataModule::WalkFolder(Walk& walk, int kc, int zc, const KyRecString& folder,
                              const KyRecBlock& exclude, KyDataSources& zoneTypes) {
    if (ProcessStopFlag)
        return;
    const std::string& source = folder.Name;
    const std::string& descriptor = folder.Title;
    const std::string& chain = folder.Value;
    const std::shared_ptr<KyDataSources> types = GetTypes();
    if (IsFolderSource(source)) {
        // Mended: each folder is entered once per include folder, whatever links lead to it.
        std::pair<uint64_t, uint64_t> identity;
        if (GetFolderIdentity(descriptor, identity) && !walk.entered.insert(identity).second) {
            WriteAppLog("Skipped " + descriptor + ": the walk has entered that folder already");
            return;
        }
    }
    std::string typeList;
    if (types->GetTypeState(source) == 1) {
        typeList = zoneTypes.GetInsideText(source);
        if (typeList.empty())
            typeList = types->GetInsideText(source);
    } else {
        typeList = zoneTypes.GetExtensionsText();
    }
    // A Stop or Cancel click is seen between two listings.
    Application->ProcessMessages();
    // Listing sources compare upper-case extensions; the stored lists may hold either case.
    const KyCommandResult listing = RunCommand(4, kc, source, AnsiUpperCase(typeList), descriptor);
    if (!listing.Set || (listing.Set->RowCount() == 0 && ListingFailed(source, descriptor))) {
        FreeResult(listing.Set);
        WriteFailedFilesLog("PREVIEW FAILED  " + descriptor);
        // Mended: a folder that cannot be listed is as unreachable as a share that is gone.
        if (IsFolderSource(source)) {
            NetError = true;
            walk.log->Write("[NET_RESOURCE_NOT_AVAILABLE] " + descriptor);
            WriteAppLog("The folder " + descriptor + " cannot be listed");
        }
        return;
    }
    KyDataSet& set = *listing.Set;
    KyDatasourceConfig* sourceConfig = zoneTypes.FindConfig(source);
    if (!sourceConfig)
        sourceConfig = types->FindConfig(source);
    for (set.RowIndex = 0; !set.Eof() && !ProcessStopFlag; set.Next()) {
        const std::string desc = set.FieldAsText("Desc");
        const std::string type = set.FieldAsText("Type");
        if (type == "DIRECTORY") {
            if (FindDescriptor(exclude, source, desc) < 0) {
                KyRecString sub(source, "");
                sub.Title = desc;
                WalkFolder(walk, kc, zc, sub, exclude, zoneTypes);
            }
            continue;
        }
        const KyObject* item = FindExtension(zoneTypes, type);
        if (!item)
            item = FindExtension(*types, type);
        if (!item)
            continue;
        if (item->Flags & DS_COMPLEX) {
            KyRecString inner(item->Name, "");
            if (sourceConfig && (sourceConfig->Flags & DS_COMPLEX)) {
                const KyCommandResult found = RunCommand(4, kc, source, "DESCREPTOR", desc);
                if (found.Set && found.Set->RowCount() > 0) {
                    inner.Title = found.Set->FieldAsText("Desc");
                    inner.Value = chain + source + "|" + desc + "|";
                    WalkFolder(walk, kc, zc, inner, exclude, zoneTypes);
                }
                FreeResult(found.Set);
            } else {
                inner.Title = desc;
                WalkFolder(walk, kc, zc, inner, exclude, zoneTypes);
            }
            continue;
        }
        std::string itemName = item->Name;
        if (sourceConfig && (sourceConfig->Flags & DS_COMPLEX) && !IsFolderSource(source))
            itemName = sourceConfig->Name;
        if (ProcessState == PRC_STATE_UPDATE && throttleCount_++ % 100 == 0)
            Throttle();
        if (!zoneTypes.MatchesMasks(itemName, ExtractFileName(desc)))
            continue;
        // The descriptor line separates its parts with "|" and is stored between double quotes.
        if (desc.find_first_of("\"|\r\n") != std::string::npos) {
            WriteAppLog("Skipped " + desc + ": a descriptor cannot hold '\"', '|' or a line break");
            WriteFailedFilesLog("PREVIEW SKIPPED  " + desc);
            continue;
        }
        const std::string line = chain + itemName + "|" + desc + "|";
        const int64_t size = SizeOf(set.FieldAsText("Data1"));
        const std::string date = set.FieldAsText("Data2");
        ++Stat->ProcessedCount;
        Stat->ProcessedSize += size;
        Stat->CurrentDocument = desc;
        if (ProcessState == PRC_STATE_UPDATE || ProcessState == PRC_STATE_EXTEND) {
            int staleId = 0;
            const int id = VerifyDocExists(zc, line, date, &staleId);
            if (id != 0) {
                IDList->AddUnique(id);
                ++Stat->DocsCount;
                Stat->DocsSize += size;
            } else {
                ++Stat->ChangedDocsCount;
                Stat->ChangedDocsSize += size;
                DescList->Add(line);
                if (staleId != 0)
                    staleIds_.push_back(staleId);
            }
        } else {
            Stat->ChangedDocsCount = Stat->ProcessedCount;
            Stat->ChangedDocsSize = Stat->ProcessedSize;
            DescList->Add(line);
        }
        FireEvent(5, *Stat);
    }
    FreeResult(listing.Set);
}

int KyDataModule::VerifyDocExists(int zc, const std::string& line, const std::string& date,
                                  int* staleId) {
    const std::string key = MakeDocKey(line, KeyLength);
    const KyCommandResult keys = RunCommand(8, zc, "KEY:" + key);
    if (!keys.Set) {
        WriteFailedFilesLog("Verify for DocExists : Select key return NULL. Key = " + key +
                            ". Desc = " + line);
        return 0;
    }
    const int count = keys.Set->IDs ? keys.Set->IDs->Count() : 0;
    if (count == 0)
        WriteFailedFilesLog("Verify for DocExists : Select key return 0 records. Key = " + key +
                            ". Desc = " + line);
    int result = 0;
    bool otherFound = false;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(keys.Set->IDs->Get(i));
        const KyCommandResult stored = RunCommand(9, zc, id);
        if (!stored.Set || stored.Set->RowCount() == 0) {
            FreeResult(stored.Set);
            WriteFailedFilesLog("Verify for DocExists : Select desc return NULL. Desc = " + line);
            continue;
        }
        const std::string value = stored.Set->FieldAsText("RData");
        FreeResult(stored.Set);
        if (value != line) {
            otherFound = true;
            WriteFailedFilesLog(
                "Verify for DocExists : Select keys. Key founded but Value != desc. Value = " +
                value + ". Desc = " + line);
            continue;
        }
        if (date.empty()) {
            result = keys.Set->IDs->Get(i);
        } else {
            const KyCommandResult storedDate = RunCommand(11, zc, id, "DATE");
            const KyCommandResult storedTime = RunCommand(11, zc, id, "TIME");
            if (storedDate.Set && storedTime.Set) {
                std::string when = storedDate.Set->FieldAsText("RData") + " " +
                                   storedTime.Set->FieldAsText("RData");
                when = Trim(when.substr(0, date.size()));
                if (when == date) {
                    result = keys.Set->IDs->Get(i);
                } else {
                    WriteFailedFilesLog("Verify for DocExists : Compare DateTime for new file. "
                                        "Old file Date = " +
                                        when + ". New file Date = " + date + ". Desc = " + line);
                    if (staleId)
                        *staleId = keys.Set->IDs->Get(i);
                }
            }
            FreeResult(storedTime.Set);
            FreeResult(storedDate.Set);
        }
        break;
    }
    if (otherFound && result != 0)
        WriteFailedFilesLog("Verify for DocExists : Descs looking - " + std::to_string(count) +
                            " and Desc founded !. Desc = " + line);
    FreeResult(keys.Set);
    return result;
}

KyDataSet* KyDataModule::OpenDocument(int kc, const std::string& line, KyDataSources&) {
    const std::shared_ptr<KyDataSources> types = GetTypes();
    std::string chain = line;
    std::vector<KyDataSet*> kept;
    const KyObject* item = nullptr;
    std::string name, descriptor;
    do {
        CutDescriptorPair(chain, name, descriptor);
        if (ProcessStopFlag)
            break;
        item = types->FindConfig(name);
        if (!item)
            continue;
        if (!(item->Flags & DS_COMPLEX))
            break;
        const KyCommandResult found = RunCommand(4, kc, name, "DESCREPTOR", descriptor);
        if (!found.Set || found.Set->RowCount() == 0) {
            FreeResult(found.Set);
            break;
        }
        descriptor = found.Set->FieldAsText("Desc");
        item = FindExtension(*types, found.Set->FieldAsText("Type"));
        kept.push_back(found.Set);
    } while ((!item || (item->Flags & DS_COMPLEX)) && !chain.empty());
    KyDataSet* doc = nullptr;
    if (item && !ProcessStopFlag)
        doc = RunCommand(3, kc, item->Name, descriptor).Set;
    FreeResults(kept);
    return doc;
}

int KyDataModule::InsertDocument(int zc, const std::string& line, KyDataSet* doc) {
    if (!doc || doc->RowCount() == 0)
        return 0;
    const std::string handle = std::to_string(doc->Id);
    Kernel->ExecSQL(zc, "INSERT Storage.tbStorage DATASET VALUES( " + handle + " )");
    if (Kernel->GetLastResult(zc) != 1)
        throw std::runtime_error("Insert Storage Exception");
    const std::string id = std::to_string(Kernel->GetResultValue(zc));
    Kernel->ExecSQL(zc,
                    "INSERT Storage.tbStorage IDD,RData VALUES( " + id + ",DD:\"" + line + "\" )");
    if (Kernel->GetLastResult(zc) != 1)
        throw std::runtime_error("Insert Server Exception");
    Kernel->ExecSQL(zc, "INSERT Server  IDD,RData VALUES( " + id +
                            ",KEY:" + MakeDocKey(line, KeyLength) + " )");
    if (Kernel->GetLastResult(zc) != 1)
        throw std::runtime_error("Insert Server Exception");
    Kernel->ExecSQL(zc, "INSERT Server  IDD,DATASET VALUES( " + id + "," + handle + " )");
    return std::stoi(id);
}

void KyDataModule::DeleteDocument(int zc, int id) {
    RunCommand(16, zc, std::to_string(id));
}

int KyDataModule::Indexing(int mode, const std::string& name, const KyRecBlock&, const KyRecBlock&,
                           KyDataSources& zoneTypes) {
    KyDBLog log(Kernel.get(), name);
    const int kc = Kernel->Connect("Kernel");
    int zc = kc == 0 ? 0 : Kernel->Connect(name);
    if (kc == 0 || zc == 0) {
        Kernel->Disconnect(kc);
        return 0;
    }
    // Searches of this process look at the zone's files again before they trust its traces.
    ForgetPhrasePositions(name);
    ProcessState = mode;
    FireEvent(6, *Stat);
    if (mode != PRC_STATE_UPDATE && mode != PRC_STATE_EXTEND) {
        Stat->DocsCount = 0;
        Stat->DocsSize = 0;
        log.Write("Creating new Data Base : " + name);
        log.Write(std::to_string(DescList->Count()) + " documents founded when preview.");
    }
    log.LogStarted("Indexing");
    Stat->ChangedDocsCount = 0;
    Stat->ChangedDocsSize = 0;
    Stat->ProcessedCount = 0;
    Stat->ProcessedSize = 0;
    Stat->CurrentDocument.clear();
    PendingLog pending(log);
    std::string failure;
    bool stopped = false;
    // A close of the zone connection makes what was inserted durable: only then do the
    // documents' lines reach the log, so a line there always names a document that is stored.
    const auto checkpoint = [&] {
        Kernel->Disconnect(zc);
        zc = Kernel->Connect(name);
        pending.Flush();
        if (zc == 0)
            throw std::runtime_error("Insert Storage Exception");
    };
    try {
        for (int i = 0; i < DescList->Count(); ++i) {
            const std::string& line = DescList->Strings(i);
            if (mode == PRC_STATE_UPDATE && i % 100 == 0)
                Throttle();
            ++Stat->ProcessedCount;
            std::string rest = line, first, descriptor;
            CutDescriptorPair(rest, first, descriptor);
            Stat->CurrentDocument = descriptor;
            FireEvent(8, *Stat);
            if (ProcessStopFlag) {
                stopped = true;
                break;
            }
            KyDataSet* doc = OpenDocument(kc, line, zoneTypes);
            if (doc && doc->RowCount() > 0) {
                ++Stat->ChangedDocsCount;
                if (const KyRecString* size = doc->FieldByName("SIZE")) {
                    const int64_t bytes = SizeOf(size->Value);
                    Stat->ChangedDocsSize += bytes;
                    Stat->ProcessedSize += bytes;
                }
                int id = 0;
                try {
                    id = InsertDocument(zc, line, doc);
                } catch (...) {
                    FreeResult(doc);
                    throw;
                }
                IDList->AddUnique(id);
                FreeResult(doc);
                pending.Add("[+] " + std::to_string(Stat->ChangedDocsCount) + " " + line);
                if (static_cast<int>(pending.Size()) >= CheckpointDocuments)
                    checkpoint();
            } else {
                FreeResult(doc);
                WriteFailedFilesLog("INDEX : OPEN FAILED  " + line);
                pending.Add("[-] " + line);
            }
        }
        checkpoint();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) {
        log.LogEnded("Indexing");
        log.LogStarted("Actualize");
        // Mended: a stopped run deletes nothing; the next update finds what it left.
        if (mode == PRC_STATE_UPDATE && !NetError && !stopped) {
            const KyCommandResult count = RunCommand(13, zc);
            const int records = count.Set ? count.Set->ResultValue : 0;
            FreeResult(count.Set);
            std::vector<bool> kept(static_cast<size_t>(records > 0 ? records : 0) + 1, false);
            for (int i = 0; i < IDList->Count(); ++i) {
                // cppcheck-suppress AssignmentAddressToInteger ; a TIDList holds integers
                const int id = IDList->Get(i);
                if (id > 0 && id <= records)
                    kept[static_cast<size_t>(id)] = true;
            }
            int deleted = 0;
            for (int id = 1; id <= records; ++id) {
                if (!kept[static_cast<size_t>(id)]) {
                    DeleteDocument(zc, id);
                    ++deleted;
                }
            }
            log.Write(std::to_string(deleted) + " absent entries are deleted.");
        }
        // Mended: an extension replaces the documents whose date changed.
        if (mode == PRC_STATE_EXTEND && !stopped)
            for (const int id : staleIds_)
                DeleteDocument(zc, id);
        log.LogEnded("Actualize");
    }
    log.LogStarted("Update additional indexes and close DataBase");
    Kernel->Disconnect(zc);
    pending.Flush();
    log.LogEnded("Update additional indexes and close DataBase");
    if (!failure.empty()) {
        ProcessState = PRC_STATE_NOTHING;
        Kernel->Disconnect(kc);
        throw std::runtime_error(failure);
    }
    MakePhrasePositions(name);
    // Mended: a stopped run leaves the statistics of the last complete one.
    if (!NetError && !stopped)
        SaveStatistics(name, *Stat);
    log.WriteInfo();
    ProcessState = PRC_STATE_NOTHING;
    FireEvent(7, *Stat);
    Kernel->Disconnect(kc);
    return 1;
}

bool KyDataModule::GetDocChain(const std::string& name, int id, std::string& descriptor,
                               std::vector<KyDataSet*>& sets) {
    KyDataBaseInfo info;
    const int kc = Kernel->Connect("Kernel");
    if (kc == 0 || !Kernel->GetDataBaseInfo(name, info)) {
        Kernel->Disconnect(kc);
        return false;
    }
    const int zc = Kernel->Connect(name);
    if (zc == 0) {
        Kernel->Disconnect(kc);
        return false;
    }
    const auto closeBoth = [&] {
        // The chain's sets stay the caller's after the connection that made them is closed.
        {
            std::lock_guard<TCriticalSection> guard(Kernel->Lock);
            for (KyDataSet* set : sets)
                set->ConnectionHandle = 0;
        }
        Kernel->Disconnect(zc);
        Kernel->Disconnect(kc);
    };
    const KyCommandResult stored = RunCommand(9, zc, std::to_string(id));
    if (!stored.Set || stored.Set->RowCount() == 0) {
        FreeResult(stored.Set);
        closeBoth();
        return false;
    }
    std::string text = stored.Set->FieldAsText("RData");
    FreeResult(stored.Set);
    // Mended: only a document of the zone's own folders is ever opened or sent.
    {
        std::string rest = text, first, outer;
        CutDescriptorPair(rest, first, outer);
        KyRecBlock include("DescInclude");
        include.Load(info.IniPath);
        bool inside = false;
        for (int i = 0; i < include.Count() && !inside; ++i)
            inside = LiesUnder(outer, include.Get(i)->Title);
        if (!inside) {
            WriteAppLog("The document " + std::to_string(id) + " of the zone " + name +
                        " lies outside its folders: " + outer);
            closeBoth();
            return false;
        }
    }
    KyDataSources zoneTypes(info.Folder);
    const std::shared_ptr<KyDataSources> types = GetTypes();
    std::string source, current;
    const KyObject* item = nullptr;
    do {
        CutDescriptorPair(text, source, current);
        if (types->GetTypeState(source) == 0)
            continue;
        const KyCommandResult found = RunCommand(4, kc, source, "DESCREPTOR", current);
        if (!found.Set || found.Set->RowCount() == 0) {
            FreeResult(found.Set);
            break;
        }
        current = found.Set->FieldAsText("Desc");
        item = FindExtension(zoneTypes, found.Set->FieldAsText("Type"));
        sets.push_back(found.Set);
        if (item && !(item->Flags & DS_COMPLEX))
            break;
    } while (!text.empty());
    descriptor = current;
    closeBoth();
    return true;
}
