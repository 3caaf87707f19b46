#include "kernel/KyDataBase.h"

#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDocKey.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyFlags.h"
#include "kernel/KyIniUtils.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include <charconv>

namespace {

constexpr int kCreateFailed = 258;
constexpr int kLoadFailed = 259;
constexpr int kBadParameters = 4096;
constexpr int kCommandNotAllowed = 0x100006;
const char* const kSection = "DataBase";

int64_t ReadInt64(const std::string& ini, const std::string& key) {
    const std::string text = Trim(ReadIniString(ini, kSection, key));
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

// Written with "." as the decimal point; read with "." or ",".
double ReadTime(const std::string& text) {
    std::string value = Trim(text);
    for (char& c : value)
        if (c == ',')
            c = '.';
    double number = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    return ec == std::errc() && ptr == value.data() + value.size() ? number : 0;
}

std::string TimeText(double value) {
    char text[64];
    const auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : "0";
}

// Calls visit for every file directly in the folder, as the file walker sees them (names
// beginning with "." are passed over).
template <class Visit> void ForEachFile(const std::string& folder, Visit visit) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(folder + "\\*", &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.cFileName[0] != '.')
            visit(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// Only a folder that can be listed and holds nothing counts as empty.
bool FolderIsEmpty(const std::string& folder) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(folder + "\\*", &data);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    FindClose(find);
    return false;
}

} // namespace

bool IsPlainZoneName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find("..") == std::string::npos &&
           !IsForbiddenFileName(name) && name.find('/') == std::string::npos && Trim(name) == name;
}

KyDataBase::KyDataBase(const std::string& iniPath)
    : DescInclude(std::make_unique<KyRecBlock>("DescInclude")),
      DescExclude(std::make_unique<KyRecBlock>("DescExclude")) {
    if (!iniPath.empty() && Load(iniPath) != 1)
        Status = kLoadFailed;
}

KyDataBase::~KyDataBase() {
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
    Stat.FolderSize = FolderSize();
    if (Name.empty() || SubjectArea.empty()) {
        Status = kBadParameters;
        return 0;
    }
    return 1;
}

int KyDataBase::SaveIni() {
    if (!FileExists(IniPath))
        return 1;
    WriteIniString(IniPath, kSection, "Name", Name);
    WriteIniString(IniPath, kSection, "Title", Title);
    WriteIniString(IniPath, kSection, "Server", Server);
    WriteIniString(IniPath, kSection, "SubjectArea", SubjectArea);
    WriteIniInteger(IniPath, kSection, "DocsCount", Stat.DocsCount);
    WriteIniString(IniPath, kSection, "DocsSize", std::to_string(Stat.DocsSize));
    WriteIniInteger(IniPath, kSection, "ChangedDocsCount", Stat.ChangedDocsCount);
    WriteIniString(IniPath, kSection, "ChangedDocsSize", std::to_string(Stat.ChangedDocsSize));
    WriteIniString(IniPath, kSection, "TimeShedule", Stat.TimeShedule);
    WriteIniString(IniPath, kSection, "TimeLastUpdate", TimeText(Stat.TimeLastUpdate));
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
    if (!IsPlainZoneName(name)) {
        Status = kBadParameters;
        return 0;
    }
    if (!CreateDirectoryA(Folder)) {
        // An existing folder is taken over only when it is empty or holds a zone: another
        // folder that the name happens to reach keeps every file.
        const bool reusable =
            GetLastError() == ERROR_ALREADY_EXISTS &&
            (FolderIsEmpty(Folder) || !ReadIniString(IniPath, kSection, "Name").empty());
        if (!reusable || WalkFiles(Folder, "*.*", WALK_DELETE) != 1) {
            Status = kCreateFailed;
            return 0;
        }
    }
    HANDLE ini = CreateFileA(IniPath, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (ini == INVALID_HANDLE_VALUE) {
        Status = kCreateFailed;
        return 0;
    }
    CloseHandle(ini);
    SaveIni();
    if (!OpenSources())
        return 0;
    const int created = TellServer(CMD_CREATE);
    CloseSources();
    return created;
}

std::string KyDataBase::FolderFor(const std::string& name, const std::string& parentFolder) {
    return (parentFolder.empty() ? DefaultDBPath : ExcludeTrailingBackslash(parentFolder)) + "\\" +
           name;
}

int KyDataBase::TellServer(int command) {
    if (!ServerSource)
        return 1;
    KyDataSet set(Server);
    set.Command = command;
    const int result = ServerSource->Execute(&set);
    return result == 1 || result == kCommandNotAllowed ? 1 : 0;
}

int KyDataBase::Drop() {
    if (!SourcesOpen)
        OpenSources();
    int result = 0;
    if (SourcesOpen) {
        result = TellServer(CMD_DROP);
        CloseSources();
    }
    if (DirectoryExists(Folder)) {
        ForEachFile(Folder, [this](const std::string& file) {
            if (!DeleteFileA(Folder + "\\" + file))
                WriteAppLog("Cannot delete " + Folder + "\\" + file + " of the dropped zone " +
                            Name);
        });
        RemoveDirectoryA(Folder);
    }
    return result;
}

int KyDataBase::OpenSources() {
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
    CloseSources();
    return 0;
}

int KyDataBase::CloseSources() {
    ServerSource.reset();
    StorageSource.reset();
    SourcesOpen = false;
    return 1;
}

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
    Stat.DocsCount = stat.DocsCount + stat.ChangedDocsCount;
    Stat.DocsSize = stat.DocsSize + stat.ChangedDocsSize;
    Stat.ChangedDocsCount = stat.ChangedDocsCount;
    Stat.ChangedDocsSize = stat.ChangedDocsSize;
    Stat.FolderSize = FolderSize();
    Stat.TimeLastUpdate = Now();
    return SaveIni();
}
