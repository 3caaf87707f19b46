// Win32 files and folders over POSIX, on Windows-form paths. Folder listings use the
// platform's own wildcard rules and skip what the system could not name: entries whose
// names Windows forbids or that have no 1251 form (with a log line), and anything that is
// neither a folder nor a regular file.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    std::string cFileName; // 1251
};

// pattern: a folder and a mask ("C:\Docs\*.*"). Wildcards as Windows reads them: '*' any
// run, '?' one character, case ignored, "*.*" also matching names without a dot. Entries
// come sorted by name, without "." and "..". A leading "." in a name means hidden.
HANDLE FindFirstFileA(const std::string& pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// Every entry directly in a folder as it stands, links not followed: a link, to anything or
// to nothing, is listed with FILE_ATTRIBUTE_REPARSE_POINT and its own attributes. Names are
// skipped as in FindFirstFileA, and so is what is neither a folder, a file nor a link. False
// with the last error set when the folder cannot be listed; an empty folder gives true.
bool ListFolderEntries(const std::string& folder, std::vector<WIN32_FIND_DATAA>& entries);
// Whether the folder can be listed and holds an entry that ListFolderEntries would give; the
// listing stops at the first.
bool FolderHasEntries(const std::string& folder);
// The names of a folder's entries that are links, from the folder's own record of each
// entry's type (a file system that keeps none is asked entry by entry): one look at the folder
// instead of one at every entry. A name with no 1251 form is left out, as every listing leaves
// it out. False with the last error set when the folder cannot be listed.
bool ListFolderLinks(const std::string& winFolder, std::set<std::string>& names);

// A folder listed for a walk: the entries FindFirstFileA gives for "<folder>\*.*", with the
// folder held open while the listing lives, so that what the walk asks of an entry afterwards
// is asked by its name in the folder, never again by its whole path.
class FolderWalkListing {
public:
    struct Entry {
        WIN32_FIND_DATAA Data; // of what a link leads to, as FindFirstFileA gives it
        bool Link = false;     // the entry itself is a link
        uint64_t Device = 0;   // and inode, of what Data describes
        uint64_t Inode = 0;
    };

    FolderWalkListing();
    ~FolderWalkListing();
    FolderWalkListing(const FolderWalkListing&) = delete;
    FolderWalkListing& operator=(const FolderWalkListing&) = delete;

    // False with the last error set as FindFirstFileA sets it; an empty folder gives true.
    bool List(const std::string& winFolder);
    const std::vector<Entry>& Entries() const { return entries_; }
    // Whether CreateFileA could open the entry, a file, for reading. On a local file system it
    // is asked of the system's permission check with the thread's file-system user, as an open
    // is, without opening it; elsewhere (a share, a user-space file system) only an open can
    // tell, and the entry's find data is then brought up to date as the open sees it.
    bool CanOpenForReading(size_t entry);

private:
    struct Held;
    std::unique_ptr<Held> held_;
    std::vector<Entry> entries_;
};

// The attributes of the entry itself: a link gives FILE_ATTRIBUTE_REPARSE_POINT and is not
// followed; INVALID_FILE_ATTRIBUTES when there is none.
DWORD GetLinkAttributes(const std::string& path);

BOOL CreateDirectoryA(const std::string& path, void* security = nullptr);
// A folder only this user can enter (mode 0700), for files not yet meant to be seen.
BOOL CreatePrivateDirectoryA(const std::string& path);
// Makes an existing file (mode 0600) or folder (0700) this user's only, whatever mode it had;
// a link is not followed, and an entry of another user fails (ERROR_ACCESS_DENIED).
BOOL SetOwnerOnlyAccess(const std::string& path);
BOOL RemoveDirectoryA(const std::string& path);
BOOL DeleteFileA(const std::string& path);
BOOL CopyFileA(const std::string& from, const std::string& to, BOOL failIfExists);
DWORD GetFileAttributesA(const std::string& path);

// The private per-user temporary folder with a trailing backslash: mode 0700, owned by the
// user; $XDG_CACHE_HOME/Ombrelux/Temp (~/.cache/...), else a private folder made for this
// process. Never a fixed name in a shared folder.
std::string GetTempPathA();

// The program's own file, in Windows form.
std::string GetModuleFileNameA();

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Win32 counter.
DWORD GetTickCount();
