/*
 * Runs the life of a search zone's folder: creating it, loading and saving its ini section and
 * statistics, opening and closing the record store and the index server, and deleting it. Load or
 * Create fills the fields and sets Status to 1, which OpenSources demands; after a failure opening
 * stays blocked until one of them succeeds. Create, Drop and RemoveFiles delete zone files through
 * DeleteZoneFiles, which asks IsZoneFileName about each entry, so a new kind of zone file has to
 * be added there. CloseSources ends the index server first, then switches documents, and closes
 * the record store last.
 */
#include "kernel/KyDataBase.h"

#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDataSourceThread.h"
#include "kernel/KyDocKey.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyFlags.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyStorage.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace {

constexpr int kCreateFailed = 258;
constexpr int kLoadFailed = 259;
constexpr int kBadParameters = 4096;
constexpr int kCommandNotAllowed = 0x100006;
const char* const kSection = "DataBase";

// The whole trimmed value must be a number: "12x", an empty value or one beyond 64 bits gives 0.
int64_t ReadInt64(const std::string& ini, const std::string& key) {
    const std::string text = Trim(ReadIniString(ini, kSection, key));
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

// Written with "." as the decimal point; read with "." or ",".
double ReadTime(const std::string& text) {
    // "3,5" becomes "3.5" and reads as 3.5, while "1.234,5" becomes "1.234.5", stops at the second
    // point and gives 0, because the number must use up the whole text.
    std::string value = Trim(text);
    for (char& c : value)
        if (c == ',')
            c = '.';
    double number = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    return ec == std::errc() && ptr == value.data() + value.size() ? number : 0;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, and
// it takes no notice of the locale, so a saved time survives ReadTime unchanged.
std::string TimeText(double value) {
    char text[64];
    const auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : "0";
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllLettersAndDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// "<prefix><digits><suffix>".
bool IsNumbered(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // "Stor_12.CNK" has 11 characters, 9 of them prefix and suffix, which leaves "12" to test. The
    // length test comes first: it refuses "Stor_.CNK" and keeps the subtraction below from
    // wrapping around.
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix) &&
           AllDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// "<name>" itself, or the temporary "<name><tmp><characters>" its writer renames over it.
bool IsFileOrTemporary(std::string_view entry, std::string_view name, std::string_view tmp,
                       bool (*characters)(std::string_view)) {
    // For "database.ini", the entry "database.ini.tmpa1B2c3" leaves ".tmpa1B2c3" and passes on
    // "a1B2c3"; "database.ini.bak" fails. A bare "database.ini.tmp" fails too, since both
    // character tests refuse an empty text.
    if (!entry.starts_with(name))
        return false;
    const std::string_view rest = entry.substr(name.size());
    return rest.empty() || (rest.starts_with(tmp) && characters(rest.substr(tmp.size())));
}

// Only a folder that can be listed and holds nothing counts as empty.
bool FolderIsEmpty(const std::string& folder) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(folder + "\\*", &data);
    // Any other error, such as refused access, counts as not empty, so Create then takes the
    // folder over only if its ini names a zone.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    FindClose(find);
    return false;
}

} // namespace

bool IsZoneFileName(std::string_view name) {
    // database.ini and the zone log; the ini file's writer renames "<file>.tmpXXXXXX" over it.
    if (IsFileOrTemporary(name, "database.ini", ".tmp", AllLettersAndDigits) ||
        name == "database.log")
        return true;
    // The record store: its index and the index written anew, its chunks.
    if (name == "index" || name == "index.new" || IsNumbered(name, "Stor_", ".CNK"))
        return true;
    // The sort indexes "<field>.srec" and "<field>.sidx", saved as "<file>.tmp<digits>".
    for (const std::string_view extension : {".srec", ".sidx"}) {
        // "title.srec.tmp42" is cut at 5 and ".srec.tmp42" is tested as extension plus temporary
        // ending. A position of 0 means there is no field name, so a file called just ".srec" is
        // not the zone's.
        const size_t at = name.rfind(extension);
        if (at != std::string_view::npos && at > 0 &&
            IsFileOrTemporary(name.substr(at), extension, ".tmp", AllDigits))
            return true;
    }
    // The index server: its blocks with their journals, and the posting file it derives.
    for (const std::string_view extension : {".IND", ".CNK", ".JNL"})
        if (IsNumbered(name, "Block_", extension))
            return true;
    if (IsFileOrTemporary(name, "Postings.KYP", ".tmp", AllLettersAndDigits))
        return true;
    // The phrase traces the data module derives from the record store.
    return IsFileOrTemporary(name, "Positions.KYP", ".tmp", AllLettersAndDigits);
}

int DeleteZoneFiles(const std::string& folder, const std::string& zoneName) {
    std::vector<WIN32_FIND_DATAA> entries;
    if (!ListFolderEntries(folder, entries)) {
        WriteAppLog("Cannot list " + folder + " of the zone " + zoneName + "; nothing deleted");
        return 0;
    }
    int left = 0;
    for (const WIN32_FIND_DATAA& entry : entries) {
        const std::string path = folder + "\\" + entry.cFileName;
        if (entry.cFileName[0] == '.')
            continue;
        const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool subFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A subfolder is kept whatever its name, even one called "Stor_1.CNK".
        const bool kept = subFolder || !IsZoneFileName(entry.cFileName);
        // A link goes as a name; what it points to is never touched.
        if (!kept && DeleteFileA(path))
            continue;
        std::string notice = kept ? "Kept " : link ? "Cannot delete the link " : "Cannot delete ";
        notice += path;
        notice += kept ? ": not a file of the zone " : " of the zone ";
        notice += zoneName;
        WriteAppLog(notice);
        // Kept entries do not count as failures: the result is 0 only when one of the zone's own
        // files is still there.
        left += kept ? 0 : 1;
    }
    return left == 0 ? 1 : 0;
}

bool IsPlainZoneName(const std::string& name) {
    // FolderFor joins the name to the parent path unchecked, so a name that could climb out of the
    // parent has to stop here. ".." is refused anywhere, even in "a..b", and so are blanks at
    // either end.
    return !name.empty() && name != "." && name != ".." && name.find("..") == std::string::npos &&
           !IsForbiddenFileName(name) && name.find('/') == std::string::npos && Trim(name) == name;
}

bool IsUsableZoneName(const std::string& name) {
    return IsPlainZoneName(name) && name.find_first_of("[],$") == std::string::npos;
}

bool IsZoneDamage(int status) {
    return status == 80 || status == 513 || status == 516 || status == 517;
}

// The checks go from the file inwards and the first fault found is the one told. The last two test
// the keys without which Load returns 0.
std::string ZoneIniFault(const std::string& iniPath) {
    HANDLE file =
        CreateFileA(iniPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? "it holds no database.ini"
                   : "its database.ini cannot be opened (error " + std::to_string(error) + ")";
    }
    int64_t size = 0;
    const bool measured = GetFileSizeEx(file, &size);
    CloseHandle(file);
    if (!measured)
        return "its database.ini cannot be measured";
    if (size == 0)
        return "its database.ini is empty";
    if (!TIniFile(iniPath).SectionExists(kSection))
        return "its database.ini has no [DataBase] section";
    if (ReadIniString(iniPath, kSection, "Name").empty())
        return "its database.ini names no zone ([DataBase] Name)";
    if (ReadIniString(iniPath, kSection, "SubjectArea").empty())
        return "its database.ini names no subject area ([DataBase] SubjectArea)";
    return std::string();
}

KyDataBase::KyDataBase(const std::string& iniPath)
    : DescInclude(std::make_unique<KyRecBlock>("DescInclude")),
      DescExclude(std::make_unique<KyRecBlock>("DescExclude")) {
    // Load leaves 4096 for a missing name or subject area; the constructor replaces it with 259.
    // An empty path loads nothing, which leaves the object ready for Create.
    if (!iniPath.empty() && Load(iniPath) != 1)
        Status = kLoadFailed;
}

KyDataBase::~KyDataBase() {
    // Closes without a switch list and drops the result: a caller that has documents to switch, or
    // needs to know whether the close was clean, must call CloseSources itself.
    if (SourcesOpen)
        CloseSources();
}

int KyDataBase::Load(const std::string& iniPath) {
    IniPath = iniPath;
    Folder = FolderOfFile(iniPath);
    ServerSource.reset();
    StorageSource.reset();
    Status = 1;
    Name = ReadIniString(iniPath, kSection, "Name");
    Title = ReadIniString(iniPath, kSection, "Title");
    Server = ReadIniString(iniPath, kSection, "Server");
    SubjectArea = ReadIniString(iniPath, kSection, "SubjectArea");
    Stat.DocsCount = ReadIniInteger(iniPath, kSection, "DocsCount");
    Stat.DocsSize = ReadInt64(iniPath, "DocsSize");
    Stat.ChangedDocsCount = ReadIniInteger(iniPath, kSection, "ChangedDocsCount");
    Stat.ChangedDocsSize = ReadInt64(iniPath, "ChangedDocsSize");
    Stat.TimeShedule = ReadIniString(iniPath, kSection, "TimeShedule");
    Stat.TimeLastUpdate = ReadTime(ReadIniString(iniPath, kSection, "TimeLastUpdate"));
    DescInclude->Clear();
    DescExclude->Clear();
    DescInclude->Load(iniPath);
    DescExclude->Load(iniPath);
    Stat.Name = Name;
    Stat.Path = Folder;
    // FolderSize walks Folder, so Folder must already be set.
    Stat.FolderSize = FolderSize();
    // Tested last, so that the other fields hold what the ini gave even when the load fails.
    if (Name.empty() || SubjectArea.empty()) {
        Status = kBadParameters;
        return 0;
    }
    return 1;
}

int KyDataBase::SaveIni() {
    if (!FileExists(IniPath))
        return 1;
    // One replacement of the file for the whole section: each is made durable, and an
    // update's close changes several of these keys at once.
    TIniFile(IniPath).WriteStrings(kSection,
                                   {{"Name", Name},
                                    {"Title", Title},
                                    {"Server", Server},
                                    {"SubjectArea", SubjectArea},
                                    {"DocsCount", IntToStr(Stat.DocsCount)},
                                    {"DocsSize", std::to_string(Stat.DocsSize)},
                                    {"ChangedDocsCount", IntToStr(Stat.ChangedDocsCount)},
                                    {"ChangedDocsSize", std::to_string(Stat.ChangedDocsSize)},
                                    {"TimeShedule", Stat.TimeShedule},
                                    {"TimeLastUpdate", TimeText(Stat.TimeLastUpdate)}});
    DescInclude->Save(IniPath);
    DescExclude->Save(IniPath);
    return 1;
}

int KyDataBase::Create(const std::string& name, const std::string& parentFolder,
                       const std::string& title, const std::string& server,
                       const std::string& subjectArea) {
    ServerSource.reset();
    StorageSource.reset();
    Name = name;
    Title = title;
    Server = server;
    SubjectArea = subjectArea;
    Folder = FolderFor(name, parentFolder);
    IniPath = Folder + "\\database.ini";
    Stat.Name = Name;
    Stat.Path = Folder;
    Status = 1;
    // Nothing on disk has been touched yet, but the fields already hold the refused name and its
    // path.
    if (!IsPlainZoneName(name)) {
        Status = kBadParameters;
        return 0;
    }
    FolderMade = CreateDirectoryA(Folder);
    if (!FolderMade) {
        // An existing folder is taken over only when it is empty or holds a zone: another
        // folder that the name happens to reach keeps every file. Of a zone's folder only the
        // old zone's files go; the administrator's files beside them stay.
        const bool reusable =
            GetLastError() == ERROR_ALREADY_EXISTS &&
            (FolderIsEmpty(Folder) || !ReadIniString(IniPath, kSection, "Name").empty());
        if (!reusable) {
            Status = kCreateFailed;
            return 0;
        }
        // The attributes are those of the link itself. This must be known before any deletion,
        // because listing the folder through a link would reach the target's files.
        const bool link = (GetLinkAttributes(Folder) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (link) {
            // The link goes, never what it points to: the new zone gets a folder of its own.
            WriteAppLog("The folder " + Folder + " of the new zone " + Name +
                        " is a link: the link is removed, its target is kept");
            FolderMade = DeleteFileA(Folder) && CreateDirectoryA(Folder);
        }
        // A link must have been replaced by a new folder; a real folder must have lost all the old
        // zone's files, or its old chunks and blocks would lie among the new zone's. A real folder
        // taken over leaves FolderMade false.
        if ((link && !FolderMade) || (!link && DeleteZoneFiles(Folder, Name) != 1)) {
            Status = kCreateFailed;
            return 0;
        }
    }
    // SaveIni writes only to a file that exists, so an empty one is made first.
    HANDLE ini = CreateFileA(IniPath, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (ini == INVALID_HANDLE_VALUE) {
        Status = kCreateFailed;
        return 0;
    }
    CloseHandle(ini);
    SaveIni();
    // OpenSources has set Status to 259 by then; the folder and its ini stay on disk.
    if (!OpenSources())
        return 0;
    // When the index server refuses, only the return value tells: Status stays 1.
    const int created = TellServer(CMD_CREATE);
    CloseSources();
    return created;
}

std::string KyDataBase::FolderFor(const std::string& name, const std::string& parentFolder) {
    // A parent given with or without its last backslash leads to the same folder.
    return (parentFolder.empty() ? DefaultDBPath : ExcludeTrailingBackslash(parentFolder)) + "\\" +
           name;
}

int KyDataBase::TellServer(int command) {
    // A zone that names no index server has nobody to tell, which counts as success.
    if (!ServerSource)
        return 1;
    KyDataSet set(Server);
    set.Command = command;
    const int result = ServerSource->Execute(&set);
    // A source that does not allow the command counts as success too, so it cannot make Create or
    // Drop fail.
    return result == 1 || result == kCommandNotAllowed ? 1 : 0;
}

int KyDataBase::Drop() {
    if (!SourcesOpen)
        OpenSources();
    // Stays 0 when the sources cannot be opened, yet the files are removed all the same.
    int result = 0;
    if (SourcesOpen) {
        result = TellServer(CMD_DROP);
        // Closing can still write to the zone's files, so it has to come before they are deleted.
        CloseSources();
    }
    RemoveFiles();
    return result;
}

void KyDataBase::RemoveFiles(bool removeFolder) {
    const DWORD attributes = GetLinkAttributes(Folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Reached through a link: the link goes, the folder it points to and its files stay.
        WriteAppLog("The folder " + Folder + " of the zone " + Name +
                    " is a link: the link is removed, its target and the files in it are kept");
        if (!DeleteFileA(Folder))
            WriteAppLog("Cannot delete the link " + Folder + " of the zone " + Name);
        return;
    }
    // A plain file that bears the folder's name is left alone.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return;
    DeleteZoneFiles(Folder, Name);
    // Fails, as it should, while anything is left in it.
    if (removeFolder)
        RemoveDirectoryA(Folder);
}

int KyDataBase::OpenSources() {
    // A status left by an earlier failure stops here; Load and Create set it back to 1.
    if (Status != 1)
        return 0;
    StorageSource = std::make_unique<KyDataSource>("Storage", IniPath);
    if (!Server.empty())
        ServerSource = std::make_unique<KyDataSource>(Server, IniPath);
    if (StorageSource->Status == 1 && !SubjectArea.empty()) {
        SourcesOpen = true;
        return 1;
    }
    Status = kLoadFailed;
    // Drops whichever sources were made, so a failed opening leaves neither behind.
    CloseSources();
    return 0;
}

// With {{7, true}, {3, false}} and a failed sort index save, closed starts at 0: both sources are
// still closed, but neither document switches. An empty list skips the save and the switch. The
// store pointer belongs to StorageSource and must not be used after its reset.
int KyDataBase::CloseSources(const std::vector<std::pair<int, bool>>& switched) {
    KyStorage* store = StorageSource && StorageSource->Driver
                           ? dynamic_cast<KyStorage*>(StorageSource->Driver->Target)
                           : nullptr;
    // Keys of documents that are not active yet change no answer; saved before the index
    // server's close, they are on disk before any document the switch makes active.
    int closed = switched.empty() || (store && store->SaveSortIndexes()) ? 1 : 0;
    // Runs even after a failed save, so that the index server gets its chance to write what it
    // holds.
    if (ServerSource && ServerSource->Close() != 1)
        closed = 0;
    ServerSource.reset();
    // Only words and keys on disk switch documents: after a failed close the old ones stay.
    if (closed == 1 && !switched.empty() && !store->SwitchDocuments(switched)) {
        WriteAppLog("The zone " + Name + " could not switch its documents (status " +
                    std::to_string(store->Status) + ")");
        closed = 0;
    }
    // Closed last because the switch above needs the store open.
    if (StorageSource && StorageSource->Close() != 1)
        closed = 0;
    StorageSource.reset();
    SourcesOpen = false;
    return closed;
}

// "Server" is a role, not the source's own name, which is the text in the Server field. Null while
// that source is not open.
KyDataSource* KyDataBase::GetSource(const std::string& name) const {
    if (name == "Storage")
        return StorageSource.get();
    if (name == "Server")
        return ServerSource.get();
    return nullptr;
}

int64_t KyDataBase::FolderSize() const {
    return WalkFiles(Folder, "*.*", WALK_COUNT_SIZE);
}

int KyDataBase::SetStatistics(const KyDbStat& stat) {
    // The given count is the one before the changes: 100 with 5 changed is stored as 105. Passing
    // the zone's own Stat a second time would add the 5 again and give 110.
    Stat.DocsCount = stat.DocsCount + stat.ChangedDocsCount;
    Stat.DocsSize = stat.DocsSize + stat.ChangedDocsSize;
    Stat.ChangedDocsCount = stat.ChangedDocsCount;
    Stat.ChangedDocsSize = stat.ChangedDocsSize;
    Stat.FolderSize = FolderSize();
    Stat.TimeLastUpdate = Now();
    return SaveIni();
}
