// The registry calls over the hive files. Each hive's parsed tree is cached with the file's
// change token and parsed again only when a process replaced the file. A write takes
// the hive's mutex, then flock on "<hive>.lock", then reads the file afresh, so no process
// loses another's write; readers take no lock, as writers rename whole files into place.
#include "platform/win/WinRegistry.h"

#include "platform/charset/Utf8Conversion.h"
#include "platform/win/FileChangeWatch.h"
#include "platform/win/MessageSink.h"
#include "platform/win/RegistryHive.h"
#include "platform/win/WholeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct RegKeyHandle {
    size_t Hive = 0; // index into kRootNames
    std::vector<std::string> Path;
};

namespace {

constexpr size_t kMaxHiveFileBytes = size_t{64} << 20;
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr size_t kHiveCount = std::size(kRootNames);

RegKeyHandle predefinedKeys[kHiveCount] = {{0, {}}, {1, {}}, {2, {}}};

// The keys opened so far, by handle; the handle is the address of its entry.
struct HandleTable {
    std::mutex lock;
    std::map<HKEY, std::unique_ptr<RegKeyHandle>> open;
};

HandleTable& OpenKeys() {
    static HandleTable table;
    return table;
}

bool IsPredefined(HKEY key) {
    return std::any_of(std::begin(predefinedKeys), std::end(predefinedKeys),
                       [key](const RegKeyHandle& root) { return key == &root; });
}

// A copy of the key a handle names; false for a handle that is not open.
bool Resolve(HKEY key, RegKeyHandle& resolved) {
    if (IsPredefined(key)) {
        resolved = *key;
        return true;
    }
    std::lock_guard<std::mutex> guard(OpenKeys().lock);
    const auto found = OpenKeys().open.find(key);
    if (found == OpenKeys().open.end())
        return false;
    resolved = *found->second;
    return true;
}

HKEY NewHandle(RegKeyHandle key) {
    auto handle = std::make_unique<RegKeyHandle>(std::move(key));
    const HKEY result = handle.get();
    std::lock_guard<std::mutex> guard(OpenKeys().lock);
    OpenKeys().open.emplace(result, std::move(handle));
    return result;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd account{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &account, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

// Log lines are 1251 text; paths come from the environment in UTF-8.
std::string ForLog(const std::string& linuxPath) {
    std::string ansi;
    return Utf8ToAnsi(linuxPath, ansi) ? ansi : linuxPath;
}

std::string ErrorText(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return "access denied";
    default:
        return "error " + std::to_string(error);
    }
}

// One version of a hive file as parsed.
struct HiveVersion {
    std::string Path;
    std::string Token; // its change token, taken before the read
    std::string Stamp;
    RegistryHive Tree;
    DWORD ReadError = ERROR_SUCCESS; // the file is there but cannot be read
    std::string Damage;              // why writes are refused, for the log; empty when sound
};

struct HiveFile {
    // Lock order: writeLock, the lock file, cacheLock.
    std::mutex writeLock;
    std::mutex cacheLock;
    std::unique_ptr<HiveVersion> cached;
    std::string token; // the buffer each read's check reuses (cacheLock)
};

HiveFile& Hive(size_t index) {
    static HiveFile hives[kHiveCount];
    return hives[index];
}

std::string HivePath(const std::string& folder, size_t hive) {
    return folder + "/" + kRootNames[hive] + ".reg";
}

// The file as it is now. The token and the stamp are taken before the read, so a file
// replaced meanwhile only costs one more parse on the next call.
std::unique_ptr<HiveVersion> ReadHive(size_t hive, const std::string& path) {
    std::string token;
    AppendFileChangeToken(path.c_str(), token);
    auto version = std::make_unique<HiveVersion>(HiveVersion{path,
                                                             std::move(token),
                                                             FileVersionStamp(path),
                                                             RegistryHive(kRootNames[hive]),
                                                             ERROR_SUCCESS,
                                                             {}});
    if (version->Stamp.empty())
        return version; // no file yet: an empty hive
    std::string text;
    DWORD error = ERROR_SUCCESS;
    if (!ReadWholeFile(path, text, kMaxHiveFileBytes, error)) {
        if (error == ERROR_NOT_ENOUGH_MEMORY)
            version->Damage = "Registry file " + ForLog(path) + " is larger than 64 MiB";
        else if (error != ERROR_FILE_NOT_FOUND) // removed since the stamp: an empty hive
            version->ReadError = error;
        return version;
    }
    if (text.empty()) {
        // Writes go to a temporary file renamed over the hive, so no write leaves it empty:
        // an empty file is one that lost its content, and writing over it would lose it all.
        version->Damage = "Registry file " + ForLog(path) + " is empty (0 bytes)";
        return version;
    }
    std::vector<HiveError> errors;
    version->Tree = RegistryHive::Parse(kRootNames[hive], text, errors);
    if (!errors.empty()) {
        version->Damage = "Registry file " + ForLog(path) + " is damaged at line " +
                          std::to_string(errors[0].Line) + ": " + errors[0].What;
        if (errors.size() > 1)
            version->Damage += " (and " + std::to_string(errors.size() - 1) + " more lines)";
    }
    return version;
}

// Keeps a version as the hive's cache (cacheLock held). Gives the line to log, once per
// version of the file, of its trouble; it is logged after the lock is let go.
std::string Remember(HiveFile& hive, std::unique_ptr<HiveVersion> version) {
    const bool seen =
        hive.cached && hive.cached->Path == version->Path && hive.cached->Stamp == version->Stamp;
    std::string notice;
    if (!seen && !version->Damage.empty())
        notice = version->Damage + "; the keys that parse are read, writes are refused";
    else if (!seen && version->ReadError != ERROR_SUCCESS)
        notice = "Registry file " + ForLog(version->Path) +
                 " cannot be read: " + ErrorText(version->ReadError);
    hive.cached = std::move(version);
    return notice;
}

void LogNotice(const std::string& notice) {
    if (!notice.empty())
        PlatformLog(notice);
}

// Runs read on the key as the hive file holds it now.
template <class Read> DWORD ReadKey(const RegKeyHandle& key, Read read) {
    HiveFile& hive = Hive(key.Hive);
    const std::string path = HivePath(RegistryFolder(), key.Hive);
    std::string notice;
    DWORD result = ERROR_FILE_NOT_FOUND;
    {
        std::lock_guard<std::mutex> guard(hive.cacheLock);
        hive.token.clear();
        AppendFileChangeToken(path.c_str(), hive.token);
        if (!hive.cached || hive.cached->Path != path || hive.cached->Token != hive.token)
            notice = Remember(hive, ReadHive(key.Hive, path));
        if (hive.cached->ReadError != ERROR_SUCCESS)
            result = hive.cached->ReadError;
        else if (const RegistryKey* found = hive.cached->Tree.Find(key.Path))
            result = read(*found);
    }
    LogNotice(notice);
    return result;
}

// Makes the folder and its missing parents, each open to its owner only.
bool MakeFolder(const std::string& folder, DWORD& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) {
            error = ErrorFromErrno(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// flock on the hive's lock file, held while the object lives.
class HiveFileLock {
public:
    HiveFileLock() = default;
    ~HiveFileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HiveFileLock(const HiveFileLock&) = delete;
    HiveFileLock& operator=(const HiveFileLock&) = delete;

    bool Acquire(const std::string& path, DWORD& error) {
        // Read-only is enough for flock, and lets a user lock a hive whose folder it shares.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error = ErrorFromErrno(errno);
            return false;
        }
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                error = ErrorFromErrno(errno);
                return false;
            }
        return true;
    }

private:
    int fd_ = -1;
};

DWORD RefuseWrite(const char* call, const std::string& path, DWORD error, const std::string& why) {
    PlatformLog(std::string(call) + " refused: registry file " + ForLog(path) + " " + why);
    return error;
}

// Applies change to the hive as the file holds it now and writes the result. change gives
// ERROR_SUCCESS when the tree is to be written, or the call's error with the tree unchanged.
template <class Change> DWORD WriteHive(size_t index, const char* call, Change change) {
    HiveFile& hive = Hive(index);
    std::lock_guard<std::mutex> writeGuard(hive.writeLock);
    const std::string folder = RegistryFolder();
    const std::string path = HivePath(folder, index);
    DWORD error = ERROR_SUCCESS;
    HiveFileLock fileLock;
    if (!MakeFolder(folder, error) || !fileLock.Acquire(path + ".lock", error))
        return RefuseWrite(call, path, error, "cannot be written: " + ErrorText(error));

    std::unique_ptr<HiveVersion> current = ReadHive(index, path);
    const DWORD readError = current->ReadError;
    if (readError != ERROR_SUCCESS || !current->Damage.empty()) {
        std::unique_lock<std::mutex> cacheGuard(hive.cacheLock);
        const std::string notice = Remember(hive, std::move(current));
        cacheGuard.unlock();
        LogNotice(notice);
        return readError != ERROR_SUCCESS
                   ? RefuseWrite(call, path, readError, "cannot be read")
                   : RefuseWrite(call, path, ERROR_BADDB,
                                 "is damaged and is left as it is (ERROR_BADDB)");
    }
    const DWORD result = change(current->Tree);
    if (result == ERROR_SUCCESS) {
        const std::string text = current->Tree.Text();
        if (text.size() > kMaxHiveFileBytes)
            return RefuseWrite(call, path, ERROR_NOT_ENOUGH_MEMORY,
                               "would grow larger than 64 MiB");
        if (!ReplaceFileContent(path, text, error))
            return RefuseWrite(call, path, error, "cannot be written: " + ErrorText(error));
        // No other writer gets the lock file meanwhile: the version written is the current one.
        current->Token.clear();
        AppendFileChangeToken(path.c_str(), current->Token);
        current->Stamp = FileVersionStamp(path);
    }
    std::lock_guard<std::mutex> cacheGuard(hive.cacheLock);
    Remember(hive, std::move(current)); // a sound version: nothing to log
    return result;
}

// No exception leaves a registry call.
template <class Body> LONG Guarded(Body body) noexcept {
    try {
        return static_cast<LONG>(body());
    } catch (const std::bad_alloc&) {
        return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::exception& e) {
        PlatformLog(std::string("Registry call failed: ") + e.what());
        return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    }
}

RegKeyHandle Below(RegKeyHandle key, const std::string& subKey) {
    for (std::string& part : SplitKeyPath(subKey))
        key.Path.push_back(std::move(part));
    return key;
}

std::vector<std::string> ParentPath(const RegKeyHandle& key) {
    return {key.Path.begin(), key.Path.end() - 1};
}

// RegistryFolder() into a buffer the caller keeps.
void SetToRegistryFolder(std::string& folder) {
    if (const char* own = std::getenv("KESTRO_REGISTRY"); own && *own)
        folder = own;
    else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        folder.assign(config).append("/Ombrelux/registry");
    else
        folder.assign(HomeFolder()).append("/.config/Ombrelux/registry");
}

} // namespace

const HKEY HKEY_CLASSES_ROOT = &predefinedKeys[0];
const HKEY HKEY_CURRENT_USER = &predefinedKeys[1];
const HKEY HKEY_LOCAL_MACHINE = &predefinedKeys[2];

LONG RegOpenKeyExA(HKEY key, const std::string& subKey, DWORD, REGSAM, HKEY* result) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle base;
        if (!result)
            return ERROR_INVALID_PARAMETER;
        if (!Resolve(key, base))
            return ERROR_INVALID_HANDLE;
        RegKeyHandle target = Below(std::move(base), subKey);
        const DWORD error = ReadKey(target, [](const RegistryKey&) { return ERROR_SUCCESS; });
        if (error == ERROR_SUCCESS)
            *result = NewHandle(std::move(target));
        return error;
    });
}

LONG RegCreateKeyExA(HKEY key, const std::string& subKey, HKEY* result, DWORD* disposition) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle base;
        if (!result)
            return ERROR_INVALID_PARAMETER;
        if (!Resolve(key, base))
            return ERROR_INVALID_HANDLE;
        RegKeyHandle target = Below(base, subKey);
        if (target.Path.size() > RegistryHive::kMaxKeyDepth)
            return RefuseWrite("RegCreateKeyExA", HivePath(RegistryFolder(), target.Hive),
                               ERROR_BADKEY,
                               "would hold a key deeper than " +
                                   std::to_string(RegistryHive::kMaxKeyDepth) + " levels");
        DWORD how = REG_OPENED_EXISTING_KEY;
        DWORD error = ReadKey(target, [](const RegistryKey&) { return ERROR_SUCCESS; });
        if (error == ERROR_FILE_NOT_FOUND)
            error = WriteHive(target.Hive, "RegCreateKeyExA", [&](RegistryHive& tree) -> DWORD {
                bool created = false;
                if (!tree.Find(base.Path))
                    return ERROR_FILE_NOT_FOUND;
                if (!tree.Create(target.Path, created))
                    return ERROR_INVALID_NAME;
                how = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
                return ERROR_SUCCESS;
            });
        if (error != ERROR_SUCCESS)
            return error;
        *result = NewHandle(std::move(target));
        if (disposition)
            *disposition = how;
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    return Guarded([&]() -> DWORD {
        if (IsPredefined(key))
            return ERROR_SUCCESS;
        std::lock_guard<std::mutex> guard(OpenKeys().lock);
        return OpenKeys().open.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

LONG RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data,
                      DWORD* size) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle target;
        if (data && !size)
            return ERROR_INVALID_PARAMETER;
        if (!Resolve(key, target))
            return ERROR_INVALID_HANDLE;
        return ReadKey(target, [&](const RegistryKey& found) -> DWORD {
            const RegistryValue* value = found.FindValue(valueName);
            if (!value)
                return ERROR_FILE_NOT_FOUND;
            if (type)
                *type = value->Type;
            if (!size)
                return ERROR_SUCCESS;
            const DWORD needed = static_cast<DWORD>(value->Data.size());
            const bool fits = *size >= needed;
            *size = needed;
            if (!data)
                return ERROR_SUCCESS;
            if (!fits)
                return ERROR_MORE_DATA;
            value->Data.copy(reinterpret_cast<char*>(data), needed);
            return ERROR_SUCCESS;
        });
    });
}

LONG RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                    DWORD size) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle target;
        if (!data && size > 0)
            return ERROR_INVALID_PARAMETER;
        if (!Resolve(key, target))
            return ERROR_INVALID_HANDLE;
        std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
        return WriteHive(target.Hive, "RegSetValueExA", [&](RegistryHive& tree) -> DWORD {
            RegistryKey* found = tree.Find(target.Path);
            if (!found)
                return ERROR_FILE_NOT_FOUND;
            return found->SetValue(valueName, type, std::move(bytes)) ? ERROR_SUCCESS
                                                                      : ERROR_INVALID_NAME;
        });
    });
}

LONG RegDeleteValueA(HKEY key, const std::string& valueName) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle target;
        if (!Resolve(key, target))
            return ERROR_INVALID_HANDLE;
        const DWORD error = ReadKey(target, [&](const RegistryKey& found) {
            return found.FindValue(valueName) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
        if (error != ERROR_SUCCESS)
            return error;
        return WriteHive(target.Hive, "RegDeleteValueA", [&](RegistryHive& tree) -> DWORD {
            RegistryKey* found = tree.Find(target.Path);
            return found && found->DeleteValue(valueName) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    });
}

LONG RegDeleteKeyA(HKEY key, const std::string& subKey) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle base;
        if (!Resolve(key, base))
            return ERROR_INVALID_HANDLE;
        const RegKeyHandle target = Below(std::move(base), subKey);
        if (target.Path.empty())
            return ERROR_ACCESS_DENIED; // a root key stays
        const auto deletable = [](const RegistryKey* found) -> DWORD {
            if (!found)
                return ERROR_FILE_NOT_FOUND;
            return found->SubKeys().empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        };
        const DWORD error =
            ReadKey(target, [&](const RegistryKey& found) { return deletable(&found); });
        if (error != ERROR_SUCCESS)
            return error;
        return WriteHive(target.Hive, "RegDeleteKeyA", [&](RegistryHive& tree) -> DWORD {
            const DWORD now = deletable(tree.Find(target.Path));
            if (now == ERROR_SUCCESS)
                tree.Find(ParentPath(target))->DeleteSubKey(target.Path.back());
            return now;
        });
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, std::string& name) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle target;
        if (!Resolve(key, target))
            return ERROR_INVALID_HANDLE;
        return ReadKey(target, [&](const RegistryKey& found) -> DWORD {
            if (index >= found.SubKeys().size())
                return ERROR_NO_MORE_ITEMS;
            name = found.SubKeys()[index].Name();
            return ERROR_SUCCESS;
        });
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, std::string& name, DWORD* type) {
    return Guarded([&]() -> DWORD {
        RegKeyHandle target;
        if (!Resolve(key, target))
            return ERROR_INVALID_HANDLE;
        return ReadKey(target, [&](const RegistryKey& found) -> DWORD {
            if (index >= found.Values().size())
                return ERROR_NO_MORE_ITEMS;
            name = found.Values()[index].Name;
            if (type)
                *type = found.Values()[index].Type;
            return ERROR_SUCCESS;
        });
    });
}

void RegHiveStamp(HKEY root, std::string& stamp) {
    stamp.clear();
    for (size_t hive = 0; hive < kHiveCount; ++hive)
        if (root == &predefinedKeys[hive]) {
            SetToRegistryFolder(stamp);
            stamp.append("/").append(kRootNames[hive]).append(".reg");
            const size_t pathLength = stamp.size();
            // The path is looked at before its token is appended to the same buffer.
            AppendFileChangeToken(stamp.c_str(), stamp);
            stamp.insert(pathLength, 1, '|');
            return;
        }
}

std::string RegistryFolder() {
    std::string folder;
    SetToRegistryFolder(folder);
    return folder;
}
