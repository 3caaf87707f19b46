// Preview and indexing: the walk of a zone's include folders into descriptor lines, the
// inserts of the documents found, and the descriptor chains of stored documents.
#include "core/KyDataModule.h"

#include "core/KyDataSources.h"
#include "core/KyInsertedTraces.h"
#include "core/KyListedLines.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyDocKey.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyFlags.h"
#include "kernel/KyLog.h"
#include "kernel/KyPathCompare.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/FolderWalkGuard.h"
#include "platform/win/PathContainment.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinShellFolders.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <unordered_map>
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

// The include folders of a zone as full paths.
std::vector<std::string> FullFolderPaths(const KyRecBlock& include) {
    std::vector<std::string> folders;
    for (int i = 0; i < include.Count(); ++i)
        folders.push_back(FullFolderPath(include.Get(i)->Title));
    return folders;
}

// The file a document's outer descriptor names: the descriptor itself, or for a document
// inside a container, the container's file, the longest leading part of it that exists.
// Empty for a descriptor holding a ".." part.
std::string OuterFile(std::string descriptor) {
    if (descriptor.find("\\..\\") != std::string::npos || descriptor.ends_with("\\.."))
        return {};
    while (GetFileAttributesA(descriptor) == INVALID_FILE_ATTRIBUTES) {
        const size_t cut = descriptor.rfind('\\');
        if (cut == std::string::npos || cut == 0)
            return {};
        descriptor.erase(cut);
    }
    return descriptor;
}

// Whether one of the folders (full paths) is the path itself.
bool NamesFolder(const std::vector<std::string>& folders, const std::string& path) {
    const std::string own = ExcludeTrailingBackslash(path);
    for (const std::string& folder : folders)
        if (SamePath(ExcludeTrailingBackslash(folder), own))
            return true;
    return false;
}

// Sources give extensions in upper case; the type lists hold them as they were typed.
const KyObject* FindExtension(KyDataSources& types, const std::string& extension) {
    const KyObject* item = types.FindByExtension(extension);
    return item ? item : types.FindByExtension(AnsiLowerCase(extension));
}

// The lines of the documents handled since the zone connection was last closed cleanly: the
// "[+]" line of a stored document reaches the log only once a clean close has made all of its
// inserts durable.
class PendingLog {
public:
    explicit PendingLog(const KyLog& log) : log_(log) {}
    void Add(std::string line, bool stored) {
        lines_.emplace_back(std::move(line), stored);
        stored_ += stored ? 1 : 0;
    }
    int Stored() const { return stored_; }
    // After a clean close.
    void Flush() {
        for (const auto& [line, stored] : lines_)
            log_.Write(line);
        Clear();
    }
    // After a close that failed: the documents it held are not stored.
    void Drop() {
        for (const auto& [line, stored] : lines_)
            if (!stored)
                log_.Write(line);
        if (stored_ > 0)
            log_.Write(std::to_string(stored_) +
                       " documents indexed since the last checkpoint are not stored; the next "
                       "update indexes them again.");
        Clear();
    }

private:
    void Clear() {
        lines_.clear();
        stored_ = 0;
    }

    const KyLog& log_;
    std::vector<std::pair<std::string, bool>> lines_;
    int stored_ = 0;
};

} // namespace

// One include folder's walk: the folders entered so far, by device and inode, and the real
// folders of the zone that links may lead into, with the links skipped and the lines listed
// so far in the preview.
struct KyDataModule::Walk {
    std::set<std::pair<uint64_t, uint64_t>> entered;
    const KyLog* log = nullptr;
    const RealFolderSet* zoneFolders = nullptr;
    std::set<std::string>* linksSkipped = nullptr;
    KyListedLines* listedLines = nullptr;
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
    std::string wildcard;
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
        wildcard = area->Words()->WildChar;
    }
    Stat->Clear();
    Stat->Name = name;
    DescList->Clear();
    IDList->Clear();
    copyIds_.clear();
    replacedIds_.clear();
    listedDates_.clear();
    unlistedFolders_.clear();
    known_.Clear();
    if (zc != 0 && !known_.Read(*this, name, zc, wildcard))
        WriteAppLog("The stored documents of the zone " + name +
                    " could not be read at once; each one listed is asked for");
    // The folder tree may store a folder by its alias ("Documents\Reports"); listings give
    // full paths.
    walkIncludes_ = FullFolderPaths(include);
    walkExcludes_ = FullFolderPaths(exclude);
    throttleCount_ = 0;
    ReloadTypes();
    FireEvent(3, *Stat);
    KyDBLog log(Kernel.get(), name);
    log.LogStarted("Preview");
    NetError = false;
    const RealFolderSet zoneFolders(walkIncludes_);
    std::set<std::string> linksSkipped;
    // Only the preview needs them; the indexing after it has DescList.
    KyListedLines listedLines(known_);
    for (int i = 0; i < include.Count() && !ProcessStopFlag; ++i) {
        const KyRecString& folder = *include.Get(i);
        const std::string& path = folder.Title;
        // Mended: a missing or unlistable folder, local or on a share, counts as unreachable, so
        // that no record under it is deleted because a disk or a mount is gone.
        if (CheckPathAvailable(path) != PATH_AVAILABLE) {
            NetError = true;
            unlistedFolders_.push_back(walkIncludes_[static_cast<size_t>(i)]);
            log.Write("[NET_RESOURCE_NOT_AVAILABLE] " + path);
            WriteAppLog("The folder " + path + " of the zone " + name + " cannot be listed");
            continue;
        }
        log.Write("Path : " + path);
        const int countBefore = Stat->ChangedDocsCount;
        const int64_t sizeBefore = Stat->ChangedDocsSize;
        Walk walk;
        walk.log = &log;
        walk.zoneFolders = &zoneFolders;
        walk.linksSkipped = &linksSkipped;
        walk.listedLines = &listedLines;
        KyRecString top(folder);
        top.Value.clear();
        WalkFolder(walk, kc, zc, top, exclude, zoneTypes);
        log.Write("New documents found : " + std::to_string(Stat->ChangedDocsCount - countBefore) +
                  " (" + FormatSizeMb(Stat->ChangedDocsSize - sizeBefore) + ")");
    }
    if (mode == PRC_STATE_UPDATE && known_.Usable())
        PairMoves();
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
        // Mended: a folder that cannot be listed is as unreachable as a share that is gone;
        // the rest of the zone is walked and purged as usual.
        if (IsFolderSource(source)) {
            NetError = true;
            unlistedFolders_.push_back(FullFolderPath(descriptor));
            walk.log->Write("[NET_RESOURCE_NOT_AVAILABLE] " + descriptor);
            WriteAppLog("The folder " + descriptor + " cannot be listed");
        }
        return;
    }
    KyDataSet& set = *listing.Set;
    // Only the entries the folder records as links are judged as links; a folder whose
    // record cannot be read has every entry judged.
    std::set<std::string> links;
    const bool linksKnown =
        IsFolderSource(source) && ListFolderLinks(FullFolderPath(descriptor), links);
    KyDatasourceConfig* sourceConfig = zoneTypes.FindConfig(source);
    if (!sourceConfig)
        sourceConfig = types->FindConfig(source);
    for (set.RowIndex = 0; !set.Eof() && !ProcessStopFlag; set.Next()) {
        const std::string desc = set.FieldAsText("Desc");
        const std::string type = set.FieldAsText("Type");
        // Mended: a link is followed only into the zone's own folders, so no file the server
        // may read elsewhere reaches the zone's extracts or downloads. A file that is a link
        // is never listed: one into the zone's folders is listed under its own name there,
        // and downloads open no link.
        if (IsFolderSource(source) && (!linksKnown || links.count(ExtractFileName(desc)) != 0)) {
            const RealFolderSet::LinkKind link = walk.zoneFolders->JudgeLink(desc);
            if (link == RealFolderSet::LinkOutside ||
                (link == RealFolderSet::LinkInside && type != "DIRECTORY")) {
                if (walk.linksSkipped->insert(desc).second)
                    WriteAppLog("Skipped " + desc +
                                (link == RealFolderSet::LinkOutside
                                     ? ": it is a link that leads outside the folders of the zone"
                                     : ": it is a link to a file; the walk lists files by their "
                                       "own names only"));
                continue;
            }
        }
        if (type == "DIRECTORY") {
            // Mended: excludes are compared as full paths, whatever form the tree stored; an
            // include folder met below another is walked once, as an include of its own.
            if (!NamesFolder(walkExcludes_, desc) && !NamesFolder(walkIncludes_, desc)) {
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
        // One record per document, even when two include folders lead to it.
        uint32_t stored = 0;
        if (!walk.listedLines->Insert(line, stored))
            continue;
        const int64_t size = SizeOf(set.FieldAsText("Data1"));
        const std::string date = set.FieldAsText("Data2");
        ++Stat->ProcessedCount;
        Stat->ProcessedSize += size;
        Stat->CurrentDocument = desc;
        if (ProcessState == PRC_STATE_UPDATE || ProcessState == PRC_STATE_EXTEND) {
            std::vector<int> others;
            const int id = VerifyDocExists(zc, line, stored, date, others);
            if (id != 0) {
                IDList->AddUnique(id);
                ++Stat->DocsCount;
                Stat->DocsSize += size;
                copyIds_.insert(copyIds_.end(), others.begin(), others.end());
            } else {
                ++Stat->ChangedDocsCount;
                Stat->ChangedDocsSize += size;
                for (const int other : others)
                    replacedIds_.emplace_back(DescList->Count(), other);
                listedDates_.push_back(date);
                DescList->Add(line);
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

void KyDataModule::PairMoves() {
    // By ID, one bit a record.
    std::vector<bool> taken;
    const auto take = [&taken](int id) {
        if (id <= 0)
            return;
        if (taken.size() <= static_cast<size_t>(id))
            taken.resize(static_cast<size_t>(id) + 1, false);
        taken[static_cast<size_t>(id)] = true;
    };
    for (int i = 0; i < IDList->Count(); ++i)
        // cppcheck-suppress AssignmentAddressToInteger ; a TIDList holds integers
        take(IDList->Get(i));
    for (const int id : copyIds_)
        take(id);
    std::vector<bool> replacing(listedDates_.size(), false);
    for (const auto& [line, id] : replacedIds_) {
        take(id);
        replacing[static_cast<size_t>(line)] = true;
    }
    // The records no listed line keeps or replaces, by the file name of their outer document
    // and their stored date; those under a folder that could not be listed stay as they are.
    std::unordered_map<std::string, std::vector<KyKnownDocuments::Record>> absent;
    for (const int id : known_.IndexedIds()) {
        if (static_cast<size_t>(id) < taken.size() && taken[static_cast<size_t>(id)])
            continue;
        std::string rest(*known_.LineOf(id)), first, outer;
        CutDescriptorPair(rest, first, outer);
        const auto under = [&outer](const std::string& folder) {
            return PathLiesBelow(outer, folder);
        };
        if (std::none_of(unlistedFolders_.begin(), unlistedFolders_.end(), under))
            absent[ExtractFileName(outer)].push_back(known_.RecordOf(id));
    }
    for (size_t line = 0; line < listedDates_.size(); ++line) {
        if (replacing[line] || listedDates_[line].empty())
            continue;
        std::string rest = DescList->Strings(static_cast<int>(line)), first, outer;
        CutDescriptorPair(rest, first, outer);
        const auto found = absent.find(ExtractFileName(outer));
        if (found == absent.end())
            continue;
        const std::string& date = listedDates_[line];
        std::vector<KyKnownDocuments::Record>& records = found->second;
        const auto same = [&date](const KyKnownDocuments::Record& record) {
            return Trim(record.When->substr(0, date.size())) == date;
        };
        if (const auto moved = std::find_if(records.begin(), records.end(), same);
            moved != records.end()) {
            replacedIds_.emplace_back(static_cast<int>(line), moved->Id);
            records.erase(moved);
        }
    }
    std::stable_sort(replacedIds_.begin(), replacedIds_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

int KyDataModule::VerifyDocExists(int zc, const std::string& line, uint32_t stored,
                                  const std::string& date, std::vector<int>& others) {
    const std::string key = MakeDocKey(line, KeyLength);
    std::vector<KyKnownDocuments::Record> records;
    if (known_.Usable() && KyKnownDocuments::Covers(key)) {
        records = known_.Indexed(stored);
        if (records.empty())
            WriteFailedFilesLog("Verify for DocExists : Select key return 0 records. Key = " + key +
                                ". Desc = " + line);
    } else if (!AskStoredRecords(zc, key, line, !date.empty(), records)) {
        return 0;
    }
    int result = 0;
    // Mended: every record with the line is looked at, not only the first, so that the copies
    // earlier runs left are found and deleted.
    for (const KyKnownDocuments::Record& record : records) {
        if (result != 0) {
            others.push_back(record.Id);
            continue;
        }
        bool same = date.empty();
        if (!same && record.When) {
            const std::string when = Trim(record.When->substr(0, date.size()));
            same = when == date;
            if (!same)
                WriteFailedFilesLog("Verify for DocExists : Compare DateTime for new file. "
                                    "Old file Date = " +
                                    when + ". New file Date = " + date + ". Desc = " + line);
        }
        if (same)
            result = record.Id;
        else
            others.push_back(record.Id);
    }
    return result;
}

bool KyDataModule::AskStoredRecords(int zc, const std::string& key, const std::string& line,
                                    bool dated, std::vector<KyKnownDocuments::Record>& records) {
    const KyCommandResult keys = RunCommand(8, zc, "KEY:" + key);
    if (!keys.Set) {
        WriteFailedFilesLog("Verify for DocExists : Select key return NULL. Key = " + key +
                            ". Desc = " + line);
        return false;
    }
    const int count = keys.Set->IDs ? keys.Set->IDs->Count() : 0;
    if (count == 0)
        WriteFailedFilesLog("Verify for DocExists : Select key return 0 records. Key = " + key +
                            ". Desc = " + line);
    bool otherFound = false;
    // A deleted record gives no line.
    for (int i = 0; i < count; ++i) {
        const int candidate = keys.Set->IDs->Get(i);
        const std::string id = std::to_string(candidate);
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
        KyKnownDocuments::Record& record = records.emplace_back();
        record.Id = candidate;
        if (!dated)
            continue;
        const KyCommandResult storedDate = RunCommand(11, zc, id, "DATE");
        const KyCommandResult storedTime = RunCommand(11, zc, id, "TIME");
        if (storedDate.Set && storedTime.Set)
            record.When =
                storedDate.Set->FieldAsText("RData") + " " + storedTime.Set->FieldAsText("RData");
        FreeResult(storedTime.Set);
        FreeResult(storedDate.Set);
    }
    if (otherFound && !records.empty())
        WriteFailedFilesLog("Verify for DocExists : Descs looking - " + std::to_string(count) +
                            " and Desc founded !. Desc = " + line);
    FreeResult(keys.Set);
    return true;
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

int KyDataModule::InsertDocument(int zc, const std::string& line, KyDataSet* doc,
                                 KyInsertedTraces* traces) {
    if (!doc || doc->RowCount() == 0)
        return 0;
    const std::string handle = std::to_string(doc->Id);
    Kernel->ExecSQL(zc, "INSERT Storage.tbStorage DATASET VALUES( " + handle + " )");
    if (Kernel->GetLastResult(zc) != 1)
        throw std::runtime_error("Insert Storage Exception");
    const std::string id = std::to_string(Kernel->GetResultValue(zc));
    // Inactive before any of its words is indexed: the close that makes it durable makes it
    // active (Indexing).
    DeleteDocument(zc, std::stoi(id));
    Kernel->ExecSQL(zc,
                    "INSERT Storage.tbStorage IDD,RData VALUES( " + id + ",DD:\"" + line + "\" )");
    if (Kernel->GetLastResult(zc) != 1)
        throw std::runtime_error("Insert Server Exception");
    Kernel->ExecSQL(zc, "INSERT Server  IDD,RData VALUES( " + id +
                            ",KEY:" + MakeDocKey(line, KeyLength) + " )");
    if (Kernel->GetLastResult(zc) != 1)
        throw std::runtime_error("Insert Server Exception");
    if (traces && doc->Records)
        traces->Add(std::stoi(id), *doc->Records);
    Kernel->ExecSQL(zc, "INSERT Server  IDD,DATASET VALUES( " + id + "," + handle + " )");
    // Mended: a document whose words are not in the index is not stored; its record goes, so
    // the next update lists it again.
    if (const int status = Kernel->GetLastResult(zc); status != 1) {
        WriteAppLog("The words of " + line + " could not be indexed (status " +
                    std::to_string(status) + "); the next update tries again");
        DeleteDocument(zc, std::stoi(id));
        return 0;
    }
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
    const std::unique_ptr<KyInsertedTraces> traces = TraceInserts(name);
    // Records are numbered in insert order: those above confirmed belong to documents that no
    // clean close has made durable yet.
    int confirmed = RecordCount(zc);
    int inserted = confirmed;
    bool lost = false;
    std::string failure;
    bool stopped = false;
    // A stored document stays inactive until the close that makes its words and sort keys
    // durable switches it active, and that same switch deletes the records it replaces: a
    // kill at any moment leaves each document with one searchable record, the old or the new.
    // Copies go in the first close.
    std::vector<int> storedIds(static_cast<size_t>(DescList->Count()), 0);
    int handled = 0;
    int switchedLines = 0;
    size_t replacedSwitched = 0;
    int retired = 0;
    std::vector<std::pair<int, bool>> switching;
    for (const int id : copyIds_)
        switching.emplace_back(id, false);
    const auto closeSwitching = [&] {
        for (; switchedLines < handled; ++switchedLines) {
            const int id = storedIds[static_cast<size_t>(switchedLines)];
            for (; replacedSwitched < replacedIds_.size() &&
                   replacedIds_[replacedSwitched].first == switchedLines;
                 ++replacedSwitched)
                if (id != 0)
                    switching.emplace_back(replacedIds_[replacedSwitched].second, false);
            if (id != 0)
                switching.emplace_back(id, true);
        }
        const int closed = Kernel->Disconnect(zc, switching);
        for (const auto& step : switching)
            retired += step.second ? 0 : 1;
        switching.clear();
        return closed;
    };
    auto lastClose = std::chrono::steady_clock::now();
    const auto checkpointDue = [&] {
        return pending.Stored() >= CheckpointDocuments &&
               std::chrono::steady_clock::now() - lastClose >=
                   std::chrono::seconds(CheckpointSeconds);
    };
    // A clean close of the zone connection makes what was inserted durable: only then do the
    // documents' lines reach the log, so a "[+]" line always names a document that is stored.
    const auto checkpoint = [&] {
        const bool durable = closeSwitching() == 1;
        lastClose = std::chrono::steady_clock::now();
        zc = Kernel->Connect(name);
        if (!durable) {
            lost = true;
            throw std::runtime_error("Close Exception: the zone's files could not be written");
        }
        pending.Flush();
        confirmed = inserted;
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
            const bool opened = doc && doc->RowCount() > 0;
            int64_t bytes = 0;
            int id = 0;
            if (opened) {
                if (const KyRecString* size = doc->FieldByName("SIZE"))
                    bytes = SizeOf(size->Value);
                Stat->ProcessedSize += bytes;
                try {
                    id = InsertDocument(zc, line, doc, traces.get());
                } catch (...) {
                    FreeResult(doc);
                    throw;
                }
            }
            FreeResult(doc);
            handled = i + 1;
            if (id != 0) {
                ++Stat->ChangedDocsCount;
                Stat->ChangedDocsSize += bytes;
                IDList->AddUnique(id);
                storedIds[static_cast<size_t>(i)] = id;
                inserted = id;
                pending.Add("[+] " + std::to_string(Stat->ChangedDocsCount) + " " + line, true);
                if (checkpointDue())
                    checkpoint();
            } else {
                WriteFailedFilesLog(
                    (opened ? "INDEX : WORDS NOT INDEXED  " : "INDEX : OPEN FAILED  ") + line);
                pending.Add("[-] " + line, false);
            }
        }
        checkpoint();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) {
        log.LogEnded("Indexing");
        log.LogStarted("Actualize");
        if (mode == PRC_STATE_UPDATE || mode == PRC_STATE_EXTEND) {
            std::unordered_set<int> deleted;
            // Mended: a stopped run deletes nothing more; the next update finds what it left.
            if (mode == PRC_STATE_UPDATE && !stopped)
                DeleteAbsent(zc, log, deleted);
            log.Write(std::to_string(retired + static_cast<int>(deleted.size())) +
                      " absent entries are deleted.");
        }
        log.LogEnded("Actualize");
    }
    log.LogStarted("Update additional indexes and close DataBase");
    const bool durable = closeSwitching() == 1 && !lost;
    if (!failure.empty()) {
        // Mended: what no clean close made durable is not reported stored, and its records
        // go, so the next update indexes those documents again.
        if (durable) {
            pending.Flush();
            confirmed = inserted;
        } else {
            pending.Drop();
        }
        ForgetUnconfirmed(name, confirmed);
    }
    log.LogEnded("Update additional indexes and close DataBase");
    known_.Clear();
    if (!failure.empty()) {
        WriteAppLog("Indexing of the zone " + name + " ended: " + failure);
        ProcessState = PRC_STATE_NOTHING;
        Kernel->Disconnect(kc);
        throw std::runtime_error(failure);
    }
    MakePhrasePositions(name, traces.get());
    // Mended: a stopped run leaves the statistics of the last complete one; a run that could
    // not list every folder writes them, so the schedule does not run it again at once.
    if (!stopped) {
        SaveStatistics(name, *Stat);
        if (NetError)
            log.Write("Partial update : " + std::to_string(unlistedFolders_.size()) +
                      " folders could not be listed; the documents under them are kept as they "
                      "are.");
    }
    log.WriteInfo();
    ProcessState = PRC_STATE_NOTHING;
    FireEvent(7, *Stat);
    Kernel->Disconnect(kc);
    return 1;
}

int KyDataModule::RecordCount(int zc) {
    const KyCommandResult count = RunCommand(13, zc);
    const int records = count.Set ? count.Set->ResultValue : 0;
    FreeResult(count.Set);
    return records;
}

void KyDataModule::ForgetUnconfirmed(const std::string& name, int confirmed) {
    const int zc = Kernel->Connect(name);
    if (zc == 0) {
        WriteAppLog("The zone " + name +
                    " cannot be opened to delete the records of documents "
                    "that are not stored");
        return;
    }
    const int records = RecordCount(zc);
    for (int id = confirmed + 1; id <= records; ++id)
        DeleteDocument(zc, id);
    Kernel->Disconnect(zc);
}

void KyDataModule::DeleteAbsent(int zc, const KyDBLog& log, std::unordered_set<int>& deleted) {
    const int records = RecordCount(zc);
    std::vector<bool> kept(static_cast<size_t>(records > 0 ? records : 0) + 1, false);
    for (int i = 0; i < IDList->Count(); ++i) {
        // cppcheck-suppress AssignmentAddressToInteger ; a TIDList holds integers
        const int id = IDList->Get(i);
        if (id > 0 && id <= records)
            kept[static_cast<size_t>(id)] = true;
    }
    TIDList absent;
    for (int id = 1; id <= records; ++id)
        if (!kept[static_cast<size_t>(id)] && deleted.count(id) == 0)
            absent.Add(id);
    // Records deleted by earlier runs stay as they are; a store that cannot say which are
    // active gets no deletes at all.
    if (const int status = CheckActive(zc, absent); status != 1) {
        log.Write("The record store cannot tell which records are active (status " +
                  std::to_string(status) + "); no absent entry is deleted.");
        return;
    }
    std::vector<int> keptUnder(unlistedFolders_.size(), 0);
    // The record kept for each line under such a folder, with its size: of copies, the one
    // stored last.
    std::unordered_map<std::string, std::pair<int, int64_t>> keptLines;
    const auto deleteRecord = [&](int id) {
        DeleteDocument(zc, id);
        deleted.insert(id);
    };
    for (const int id : absent.Ids()) {
        // Mended: a document under a folder that could not be listed is kept as it is; its
        // place is the outer descriptor of its line, so documents inside containers count too.
        if (!unlistedFolders_.empty()) {
            std::string line;
            if (!StoredLine(zc, id, line))
                continue;
            std::string rest = line, first, outer;
            CutDescriptorPair(rest, first, outer);
            size_t folder = 0;
            while (folder < unlistedFolders_.size() &&
                   (outer.empty() || !PathLiesBelow(outer, unlistedFolders_[folder])))
                ++folder;
            if (folder < unlistedFolders_.size()) {
                const KyCommandResult size = RunCommand(11, zc, std::to_string(id), "SIZE");
                const int64_t bytes = size.Set ? SizeOf(size.Set->FieldAsText("RData")) : 0;
                FreeResult(size.Set);
                const auto [kept, fresh] = keptLines.try_emplace(line, id, bytes);
                if (fresh) {
                    ++keptUnder[folder];
                    ++Stat->DocsCount;
                    Stat->DocsSize += bytes;
                } else {
                    deleteRecord(kept->second.first);
                    Stat->DocsSize += bytes - kept->second.second;
                    kept->second = {id, bytes};
                }
                continue;
            }
        }
        deleteRecord(id);
    }
    for (size_t folder = 0; folder < unlistedFolders_.size(); ++folder)
        log.Write("Kept as they are : " + std::to_string(keptUnder[folder]) + " documents under " +
                  unlistedFolders_[folder] + ", which could not be listed.");
}

bool KyDataModule::StoredLine(int zc, int id, std::string& line) {
    if (known_.Usable()) {
        line = std::string(known_.LineOf(id).value_or(std::string_view()));
        return true;
    }
    const KyCommandResult stored = RunCommand(9, zc, std::to_string(id));
    if (!stored.Set)
        return false;
    line = stored.Set->RowCount() > 0 ? stored.Set->FieldAsText("RData") : std::string();
    FreeResult(stored.Set);
    return true;
}

bool KyDataModule::GetDocChain(const std::string& name, int id, std::string& descriptor,
                               std::vector<KyDataSet*>& sets, std::vector<std::string>* folders) {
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
    // Mended: only a document of the zone's own folders is ever opened or sent, judged on
    // real paths, since a folder, an alias of one or the document itself may be a link.
    {
        std::string rest = text, first, outer;
        CutDescriptorPair(rest, first, outer);
        KyRecBlock include("DescInclude");
        include.Load(info.IniPath);
        const std::vector<std::string> zoneFolders = FullFolderPaths(include);
        const std::string file = OuterFile(outer);
        if (file.empty() || !RealFolderSet(zoneFolders).Holds(file)) {
            WriteAppLog("The document " + std::to_string(id) + " of the zone " + name +
                        " lies outside its folders: " + outer);
            closeBoth();
            return false;
        }
        if (folders)
            *folders = zoneFolders;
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
