/*
 * Stores each session as a file whose name is the id and whose content is the user, and ends
 * sessions by age or by user. WriteSessionFile puts a session in and ReadSessionFile finds it
 * again; they share nothing but the folder, so that is the whole record. Age counts from the
 * file's last write and reading does not renew it, so a session ends a fixed time after it was
 * stored. The counter of NewSession only triggers the purge; it is no part of an id.
 */
#include "server/KySessions.h"

#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFileTime.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinRandom.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kCounterWaitMs = 14999;
constexpr auto kCounterPause = std::chrono::milliseconds(10);
constexpr size_t kMaxUserChars = 499;
// The largest 128-bit value, 2^128 - 1, is about 3.4 * 10^38 and so has 39 digits.
constexpr size_t kMaxIdDigits = 39;
// FILETIME counts in steps of 100 ns.
constexpr int64_t kTicksPerSecond = 10'000'000;

// WriteSessionFile and ReadSessionFile ask this before an id becomes part of a path: digits alone
// can hold no backslash, dot or colon that would lead out of the sessions folder.
bool IsSessionId(const std::string& id) {
    return !id.empty() && id.size() <= kMaxIdDigits &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t NowTicks() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeTicks(now);
}

int64_t LifetimeTicks() {
    return static_cast<int64_t>(kSessionLifetime.count()) * kTicksPerSecond;
}

// Closes the file on every way out of a scope, early returns included. It must not be copied,
// since both copies would close the same handle.
struct Handle {
    HANDLE File;
    ~Handle() {
        if (File != INVALID_HANDLE_VALUE)
            CloseHandle(File);
    }
};

// Reads, advances and writes the counter of an open, locked file; 0 when that fails.
int AdvanceCounter(HANDLE file) {
    uint8_t bytes[4] = {};
    DWORD got = 0;
    // Both calls below start at byte 0 through this offset, so the write goes over the bytes just
    // read without a seek.
    const OVERLAPPED start = AtOffset(0);
    int32_t value = 0;
    // A new or short file fails this test and leaves the value at 0, so the first counter is 1.
    if (ReadFile(file, bytes, sizeof bytes, &got, &start) && got == sizeof bytes)
        value = static_cast<int32_t>(GetLE32(bytes));
    // 98 gives 99, 99 gives 1, and a damaged -5 or 700 starts over at 1 too.
    value = value < 0 || value >= 99 ? 1 : value + 1;
    PutLE32(bytes, static_cast<uint32_t>(value));
    DWORD written = 0;
    if (!WriteFile(file, bytes, sizeof bytes, &written, &start) || written != sizeof bytes)
        return 0;
    return value;
}

} // namespace

std::string SessionsFolder() {
    return ProgramDir + "\\Sessions";
}

bool KeepSessionsFolderPrivate() {
    const std::string folder = SessionsFolder();
    // When the folder exists, or another process made it first, the access of what is there is set
    // instead.
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES && CreatePrivateDirectoryA(folder))
        return true;
    return SetOwnerOnlyAccess(folder);
}

std::string SessionCounterPath() {
    return ProgramDir + "\\uid.bin";
}

int NewSession() {
    const int counter = NewSessionCounter(SessionCounterPath());
    if (counter != 0)
        PurgeSessions(SessionsFolder());
    return counter;
}

int NewSessionCounter(const std::string& path) {
    const DWORD started = GetTickCount();
    for (;;) {
        // The lock keeps a second process from handing out the same counter.
        Handle file{CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS)};
        const OVERLAPPED whole = AtOffset(0);
        // An open that fails and a lock held elsewhere are treated alike: pause and try again. The
        // lock call does not block, so the time limit is kept by this loop.
        if (file.File != INVALID_HANDLE_VALUE &&
            LockFileEx(file.File, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole)) {
            const int value = AdvanceCounter(file.File);
            UnlockFileEx(file.File, 0, MAXDWORD, MAXDWORD, &whole);
            return value;
        }
        // The unsigned difference stays right when the tick count wraps to 0 after about 49.7
        // days.
        if (GetTickCount() - started > kCounterWaitMs)
            return 0;
        std::this_thread::sleep_for(kCounterPause);
    }
}

int PurgeSessions(const std::string& folder) {
    std::vector<WIN32_FIND_DATAA> entries;
    if (!ListFolderEntries(folder, entries))
        return 0;
    const int64_t cutoff = NowTicks() - LifetimeTicks();
    int seen = 0;
    for (const WIN32_FIND_DATAA& entry : entries) {
        // Counted before the filters, so folders, dot names and files that stay are in the result.
        ++seen;
        if (entry.cFileName.empty() || entry.cFileName[0] == '.' ||
            (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // The name is not tested for digits, so a plain file of another kind past the lifetime
        // goes too.
        if (FileTimeTicks(entry.ftLastWriteTime) < cutoff)
            DeleteFileA(folder + "\\" + entry.cFileName);
    }
    return seen;
}

std::string NewSessionId() {
    unsigned char bytes[16];
    if (!RandomBytes(bytes, sizeof bytes))
        return {};
    unsigned __int128 value = 0;
    for (const unsigned char byte : bytes)
        value = (value << 8) | byte;
    std::string digits;
    // Digits come out last first, 258 as "852", hence the reversal. The loop runs once even for 0,
    // so an empty id can only mean that no randomness was had.
    do {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

void WriteSessionFile(const std::string& id, const std::string& user) {
    if (!IsSessionId(id))
        return;
    // A folder others could list would hand them the ids: no session file goes into one.
    if (!KeepSessionsFolderPrivate()) {
        WriteAppLog("The sessions folder " + SessionsFolder() +
                    " cannot be made the owner's only: no session is stored");
        return;
    }
    Handle file{CreateFileA(SessionsFolder() + "\\" + id, GENERIC_WRITE, 0, CREATE_ALWAYS)};
    if (file.File == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file.File, user.data(), static_cast<DWORD>(user.size()), &written);
}

std::string ReadSessionFile(const std::string& id) {
    if (!IsSessionId(id))
        return {};
    Handle file{
        CreateFileA(SessionsFolder() + "\\" + id, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    if (file.File == INVALID_HANDLE_VALUE)
        return {};
    FILETIME creation, access, write;
    // An expired file lies in the folder until the next purge, so the age is tested on each read.
    if (!GetFileTime(file.File, &creation, &access, &write) ||
        FileTimeTicks(write) < NowTicks() - LifetimeTicks())
        return {};
    char buffer[kMaxUserChars];
    DWORD got = 0;
    if (!ReadFile(file.File, buffer, sizeof buffer, &got))
        return {};
    std::string user(buffer, got);
    const size_t end = user.find_first_of("\r\n");
    if (end != std::string::npos)
        user.resize(end);
    return user;
}

int DeleteUserSessions(const std::string& user) {
    std::vector<WIN32_FIND_DATAA> entries;
    const std::string folder = SessionsFolder();
    // An empty name would equal the owner read from an empty file, so it ends nothing.
    if (user.empty() || !ListFolderEntries(folder, entries))
        return 0;
    int deleted = 0;
    for (const WIN32_FIND_DATAA& entry : entries) {
        if (!IsSessionId(entry.cFileName) || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        Handle file{CreateFileA(folder + "\\" + entry.cFileName, GENERIC_READ, FILE_SHARE_READ,
                                OPEN_EXISTING)};
        if (file.File == INVALID_HANDLE_VALUE)
            continue;
        char buffer[kMaxUserChars];
        DWORD got = 0;
        if (!ReadFile(file.File, buffer, sizeof buffer, &got))
            continue;
        std::string owner(buffer, got);
        // Without a line end the search gives npos, the largest size_t, and min keeps the whole
        // text.
        owner.resize(std::min(owner.find_first_of("\r\n"), owner.size()));
        if (owner == user && DeleteFileA(folder + "\\" + entry.cFileName))
            ++deleted;
    }
    return deleted;
}
