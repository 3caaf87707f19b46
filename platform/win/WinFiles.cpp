// Win32 files and folders over POSIX: listings with the platform's wildcard rules, folder and
// file calls on Windows-form paths, the private temporary folder, the module name and the tick.
#include "platform/win/WinFiles.h"

#include "platform/charset/Cp1251.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

struct FindList {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// Open searches by handle; the handle is the address of its list.
struct FindTable {
    std::mutex lock;
    std::map<HANDLE, std::unique_ptr<FindList>> lists;
};

FindTable& OpenFinds() {
    static FindTable table;
    return table;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string ParentOf(const std::string& linuxPath) {
    const size_t slash = linuxPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : linuxPath.substr(0, slash);
}

bool IsFolder(const std::string& linuxPath) {
    struct stat st {};
    return ::stat(linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows tells a missing file (ERROR_FILE_NOT_FOUND) from a missing folder on the way to it.
BOOL FailWithErrno(int err, const std::string& linuxPath) {
    SetLastError(err == ENOENT && !IsFolder(ParentOf(linuxPath)) ? ERROR_PATH_NOT_FOUND
                                                                 : ErrorFromErrno(err));
    return FALSE;
}

FILETIME ToFileTime(const timespec& time) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kLastSecond = INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970 - 1;
    const int64_t seconds = std::clamp<int64_t>(time.tv_sec, -kSecondsFrom1601To1970, kLastSecond);
    const auto ticks = static_cast<uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond +
                                             time.tv_nsec / 100);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// name: 1251 or UTF-8, only its leading dot counts.
DWORD AttributesOf(const std::string& name, const struct stat& st) {
    DWORD attributes = S_ISDIR(st.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                       : S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                                             : FILE_ATTRIBUTE_ARCHIVE;
    if (!name.empty() && name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

WIN32_FIND_DATAA FindDataOf(const std::string& name, const struct stat& st) {
    WIN32_FIND_DATAA data;
    data.dwFileAttributes = AttributesOf(name, st);
    data.ftCreationTime = ToFileTime(st.st_ctim);
    data.ftLastAccessTime = ToFileTime(st.st_atim);
    data.ftLastWriteTime = ToFileTime(st.st_mtim);
    const auto size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    data.cFileName = name;
    return data;
}

bool SameLetter(char a, char b) {
    return AnsiUpperChar(a) == AnsiUpperChar(b);
}

// '*' any run, '?' one character; on a mismatch the latest '*' takes one more character.
bool MatchesWildcards(std::string_view mask, std::string_view name) {
    size_t m = 0, n = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || SameLetter(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// As on Windows, a mask ending in ".*" also takes a name without a dot ("*.*" takes "README").
bool MatchesMask(std::string_view mask, std::string_view name) {
    if (MatchesWildcards(mask, name))
        return true;
    return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos &&
           MatchesWildcards(mask.substr(0, mask.size() - 2), name);
}

// A name for a log line: control characters, and bytes with no 1251 meaning, as \xNN.
std::string Printable(const std::string& name, bool escapeHighBytes) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (escapeHighBytes && byte >= 0x80)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The 1251 name of a folder entry, or false after a log line when the system could not name it.
bool NameOfEntry(const std::string& utf8Name, const std::string& winFolder, std::string& name) {
    if (!Utf8ToAnsi(utf8Name, name)) {
        PlatformLog("Skipped \"" + Printable(utf8Name, true) + "\" in " + winFolder +
                    ": the name has no 1251 form");
        return false;
    }
    if (IsForbiddenFileName(name)) {
        PlatformLog("Skipped \"" + Printable(name, false) + "\" in " + winFolder +
                    ": the name holds a character Windows forbids");
        return false;
    }
    return true;
}

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

// An entry as its folder gave it, with what a walk asks of it besides.
struct ListedEntry {
    WIN32_FIND_DATAA data;
    std::string systemName; // as the folder holds it (UTF-8)
    bool link = false;      // the entry itself is a link; data is of what it leads to
    uint64_t device = 0;    // and inode, of what data describes
    uint64_t inode = 0;
    std::string sortKey; // the name in upper case, as AnsiCompareText orders names
};

// The folder opened for listing; false with the last error set.
bool OpenForListing(const std::string& winFolder, OpenFolder& dir) {
    std::string linuxFolder;
    if (!WinPathToLinux(winFolder, linuxFolder))
        return false;
    dir.reset(::opendir(linuxFolder.c_str()));
    if (!dir) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : ErrorFromErrno(errno));
        return false;
    }
    return true;
}

// The folders and regular files of an open folder that the mask takes (all of them without
// one), added to entries and sorted, up to most of them; false with the last error set. Links
// are followed, so a broken one, a device, a pipe or a socket is no file to the system; with
// keepLinks a link is given as itself.
bool ReadEntries(DIR* dir, const std::string& winFolder, const std::string* mask, bool keepLinks,
                 std::vector<ListedEntry>& entries, size_t most = SIZE_MAX) {
    std::string shownFolder = GetFullPathNameA(winFolder);
    if (shownFolder.size() > 3 && shownFolder.back() == '\\')
        shownFolder.pop_back();
    while (entries.size() < most) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry && errno != 0) {
            SetLastError(ErrorFromErrno(errno)); // a part of a listing is never given as all of it
            return false;
        }
        if (!entry)
            break;
        const std::string utf8Name = entry->d_name;
        std::string name;
        if (utf8Name == "." || utf8Name == ".." || !NameOfEntry(utf8Name, shownFolder, name) ||
            (mask && !MatchesMask(*mask, name)))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, keepLinks ? AT_SYMLINK_NOFOLLOW : 0) != 0 ||
            !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || (keepLinks && S_ISLNK(st.st_mode))))
            continue;
        // The folder's own record of the entry's type says whether it is a link; a file system
        // that keeps none is asked.
        bool link = keepLinks ? S_ISLNK(st.st_mode) : entry->d_type == DT_LNK;
        struct stat own {};
        if (!keepLinks && entry->d_type == DT_UNKNOWN)
            link = ::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(own.st_mode);
        entries.push_back({FindDataOf(name, st), utf8Name, link, static_cast<uint64_t>(st.st_dev),
                           static_cast<uint64_t>(st.st_ino), AnsiUpperCase(name)});
    }
    // Each name is upper-cased once, not at every comparison: the keys compare byte by byte
    // as AnsiCompareText compares the names.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const int order = a.sortKey.compare(b.sortKey);
        return order != 0 ? order < 0 : a.data.cFileName < b.data.cFileName;
    });
    return true;
}

// ReadEntries of the folder, with the find data alone.
bool ReadFolder(const std::string& winFolder, const std::string* mask, bool keepLinks,
                std::vector<WIN32_FIND_DATAA>& entries, size_t most = SIZE_MAX) {
    OpenFolder dir(nullptr, ::closedir);
    std::vector<ListedEntry> listed;
    if (!OpenForListing(winFolder, dir) ||
        !ReadEntries(dir.get(), winFolder, mask, keepLinks, listed, most))
        return false;
    entries.reserve(entries.size() + listed.size());
    for (ListedEntry& entry : listed)
        entries.push_back(std::move(entry.data));
    return true;
}

// The matching folders and regular files of a folder, sorted; false with the last error set.
bool ListFolder(const std::string& winFolder, const std::string& mask,
                std::vector<WIN32_FIND_DATAA>& entries) {
    if (!ReadFolder(winFolder, &mask, false, entries))
        return false;
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies an open file's content; errno tells why when it fails.
bool CopyContent(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n)))
            return false;
    }
}

// A folder of ours only: a real folder (no link), owned by this user, mode 0700 (tightened
// when wider).
bool IsPrivateFolder(const std::string& folder) {
    const FileDescriptor fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == 0700 || ::fchmod(fd.Get(), 0700) == 0;
}

bool MakeFolders(const std::string& folder, mode_t lastMode) {
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        if (::mkdir(folder.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    return ::mkdir(folder.c_str(), lastMode) == 0 || errno == EEXIST;
}

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

std::string UserTempFolder() {
    std::string cache = AbsoluteEnv("XDG_CACHE_HOME");
    const std::string home = AbsoluteEnv("HOME");
    if (cache.empty() && !home.empty() && IsFolder(home)) // a missing home is never made
        cache = home + "/.cache";
    if (cache.empty())
        return {};
    const std::string folder = cache + "/Ombrelux/Temp";
    return MakeFolders(folder, 0700) && IsPrivateFolder(folder) ? folder : "";
}

// Made once per process, with a random name, when there is no usable home.
const std::string& ProcessTempFolder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/Ombrelux-XXXXXX";
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    return folder;
}

} // namespace

HANDLE FindFirstFileA(const std::string& pattern, WIN32_FIND_DATAA* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':')
        cut = 1; // "C:*.doc": the current folder of that drive
    const std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
    const std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    auto list = std::make_unique<FindList>();
    if (!ListFolder(folder, mask, list->entries))
        return INVALID_HANDLE_VALUE;
    *data = list->entries[list->next++];
    const HANDLE handle = list.get();
    FindTable& table = OpenFinds();
    std::lock_guard<std::mutex> guard(table.lock);
    table.lists.emplace(handle, std::move(list));
    return handle;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FindTable& table = OpenFinds();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.lists.find(find);
    if (it == table.lists.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FindList& list = *it->second;
    if (list.next >= list.entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = list.entries[list.next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    FindTable& table = OpenFinds();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.lists.erase(find) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

bool ListFolderEntries(const std::string& folder, std::vector<WIN32_FIND_DATAA>& entries) {
    entries.clear();
    return ReadFolder(folder, nullptr, true, entries);
}

bool FolderHasEntries(const std::string& folder) {
    std::vector<WIN32_FIND_DATAA> first;
    return ReadFolder(folder, nullptr, true, first, 1) && !first.empty();
}

bool ListFolderLinks(const std::string& winFolder, std::set<std::string>& names) {
    names.clear();
    OpenFolder dir(nullptr, ::closedir);
    if (!OpenForListing(winFolder, dir))
        return false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry && errno != 0) {
            SetLastError(ErrorFromErrno(errno));
            return false;
        }
        if (!entry)
            return true;
        struct stat st {};
        const bool link = entry->d_type == DT_LNK || (entry->d_type == DT_UNKNOWN &&
                                                      ::fstatat(::dirfd(dir.get()), entry->d_name,
                                                                &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                                      S_ISLNK(st.st_mode));
        std::string name;
        if (link && Utf8ToAnsi(entry->d_name, name))
            names.insert(name);
    }
}

struct FolderWalkListing::Held {
    OpenFolder dir{nullptr, ::closedir};
    std::vector<std::string> systemNames; // by entry
    bool bitsDecide = false;              // see PermissionBitsDecide
};

namespace {

// Whether the folder's file system answers reads by the permission bits it keeps and gives
// its own current times: the local ones. A share (NFS, SMB) or a user-space file system lets
// its server decide an open and may give times from a cache that only an open refreshes.
bool PermissionBitsDecide(DIR* dir) {
    struct statfs fs {};
    if (::fstatfs(::dirfd(dir), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

FolderWalkListing::FolderWalkListing() = default;
FolderWalkListing::~FolderWalkListing() = default;

bool FolderWalkListing::List(const std::string& winFolder) {
    entries_.clear();
    held_ = std::make_unique<Held>();
    std::vector<ListedEntry> listed;
    if (!OpenForListing(winFolder, held_->dir) ||
        !ReadEntries(held_->dir.get(), winFolder, nullptr, false, listed)) {
        held_.reset();
        return false;
    }
    held_->bitsDecide = PermissionBitsDecide(held_->dir.get());
    entries_.reserve(listed.size());
    held_->systemNames.reserve(listed.size());
    for (ListedEntry& entry : listed) {
        entries_.push_back({std::move(entry.data), entry.link, entry.device, entry.inode});
        held_->systemNames.push_back(std::move(entry.systemName));
    }
    return true;
}

bool FolderWalkListing::CanOpenForReading(size_t entry) {
    if (!held_ || entry >= entries_.size() ||
        (entries_[entry].Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    const int folder = ::dirfd(held_->dir.get());
    const char* name = held_->systemNames[entry].c_str();
    if (held_->bitsDecide)
        return ::faccessat(folder, name, R_OK, AT_EACCESS) == 0;
    const int file = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat st {};
    const bool opened = ::fstat(file, &st) == 0 && S_ISREG(st.st_mode);
    ::close(file);
    if (opened) {
        WIN32_FIND_DATAA& data = entries_[entry].Data;
        data = FindDataOf(data.cFileName, st);
    }
    return opened;
}

DWORD GetLinkAttributes(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::lstat(linuxPath.c_str(), &st) != 0) {
        FailWithErrno(errno, linuxPath);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(linuxPath.substr(linuxPath.rfind('/') + 1), st);
}

BOOL CreateDirectoryA(const std::string& path, void*) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return FALSE;
    return ::mkdir(linuxPath.c_str(), 0777) == 0 ? TRUE : FailWithErrno(errno, linuxPath);
}

BOOL CreatePrivateDirectoryA(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return FALSE;
    return ::mkdir(linuxPath.c_str(), 0700) == 0 ? TRUE : FailWithErrno(errno, linuxPath);
}

BOOL SetOwnerOnlyAccess(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return FALSE;
    const FileDescriptor fd(
        ::open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
        return FailWithErrno(errno, linuxPath);
    if (st.st_uid != ::geteuid())
        return FailWithErrno(EACCES, linuxPath);
    const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) == mode)
        return TRUE;
    return ::fchmod(fd.Get(), mode) == 0 ? TRUE : FailWithErrno(errno, linuxPath);
}

BOOL RemoveDirectoryA(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return FALSE;
    return ::rmdir(linuxPath.c_str()) == 0 ? TRUE : FailWithErrno(errno, linuxPath);
}

BOOL DeleteFileA(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return FALSE;
    return ::unlink(linuxPath.c_str()) == 0 ? TRUE : FailWithErrno(errno, linuxPath);
}

BOOL CopyFileA(const std::string& from, const std::string& to, BOOL failIfExists) {
    std::string source, target;
    if (!WinPathToLinux(from, source) || !WinPathToLinux(to, target))
        return FALSE;
    // O_NONBLOCK: opening a pipe must not wait for a writer; regular files ignore it.
    const FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0)
        return FailWithErrno(errno, source);
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat existing {};
    if (failIfExists && ::stat(target.c_str(), &existing) == 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    // The copy is written under a hidden name beside the target and renamed onto it at the
    // end, so a half copy never stands under the target's name.
    std::string temp = ParentOf(target) + "/.copy-XXXXXX";
    const FileDescriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.Get() < 0)
        return FailWithErrno(errno, target);
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim}; // the last write time, as Windows
    bool done = CopyContent(in.Get(), out.Get()) && ::fchmod(out.Get(), st.st_mode & 07777) == 0 &&
                ::futimens(out.Get(), times) == 0 && ::fsync(out.Get()) == 0;
    if (done) {
        const unsigned flags = failIfExists ? RENAME_NOREPLACE : 0;
        done = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), flags) == 0;
        if (!done && errno == EINVAL && flags != 0) // no such flag here: the check above stands
            done = ::rename(temp.c_str(), target.c_str()) == 0;
    }
    if (done)
        return TRUE;
    const int err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    return FailWithErrno(err, target);
}

DWORD GetFileAttributesA(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(linuxPath.c_str(), &st) != 0) {
        FailWithErrno(errno, linuxPath);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(linuxPath.substr(linuxPath.rfind('/') + 1), st);
}

std::string GetTempPathA() {
    std::string winFolder;
    const std::string userFolder = UserTempFolder();
    if (!userFolder.empty() && LinuxPathToWin(userFolder, winFolder))
        return winFolder + "\\";
    const std::string& processFolder = ProcessTempFolder();
    if (processFolder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    return LinuxPathToWin(processFolder, winFolder) ? winFolder + "\\" : std::string();
}

std::string GetModuleFileNameA() {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
        SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_INSUFFICIENT_BUFFER);
        return {};
    }
    target.resize(static_cast<size_t>(n));
    std::string winPath;
    return LinuxPathToWin(target, winPath) ? winPath : std::string();
}

DWORD GetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000);
}
