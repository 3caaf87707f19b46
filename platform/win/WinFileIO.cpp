/*
 * Carries out Win32 file calls on POSIX descriptors. Windows-form paths are mapped to Linux first,
 * then OpenLinuxFile opens the file, checks its kind and returns the descriptor as a handle, which
 * HandleDescriptor turns back in later calls. Reads and writes loop until the count is met, at a
 * given offset or at the descriptor's own position. A system call's errno mostly reaches the last
 * error through Fail. Locks belong to the open file, and a move is a rename with an optional sync
 * of the folder.
 */
#include "platform/win/WinFileIO.h"

#include "platform/win/WinPaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

HANDLE FromDescriptor(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1);
}

// Reads errno, so nothing that may change it can stand between the failed call and this one.
BOOL Fail() {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

// The high half is widened before the shift, as a 32-bit value cannot be shifted by 32: OffsetHigh
// 1 and Offset 5 give 4294967301.
int64_t OffsetOf(const OVERLAPPED& at) {
    return static_cast<int64_t>((static_cast<uint64_t>(at.OffsetHigh) << 32) | at.Offset);
}

bool IsWholeFile(DWORD bytesLow, DWORD bytesHigh, const OVERLAPPED* at) {
    return bytesLow == MAXDWORD && bytesHigh == MAXDWORD && at && OffsetOf(*at) == 0;
}

BOOL WithLock(HANDLE file, int operation) {
    const int fd = HandleDescriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // EWOULDBLOCK comes only with LOCK_NB, when another handle holds the lock. A signal that
    // interrupts a waiting call (EINTR) starts the wait again instead of failing it.
    while (::flock(fd, operation) != 0) {
        if (errno == EWOULDBLOCK) {
            SetLastError(ERROR_LOCK_VIOLATION);
            return FALSE;
        }
        if (errno != EINTR)
            return Fail();
    }
    return TRUE;
}

// extraFlags: further open flags (O_NOFOLLOW).
HANDLE OpenLinuxFile(const std::string& linuxPath, DWORD access, DWORD creation, int extraFlags) {
    // Without O_CLOEXEC a program started by exec would inherit the descriptor and keep its flock
    // alive after this process closed the handle.
    int flags = O_CLOEXEC | extraFlags;
    // Access that names neither right, such as 0, opens read-only.
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (creation) {
    // O_EXCL makes an existing name fail with EEXIST, which becomes ERROR_ALREADY_EXISTS.
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case OPEN_EXISTING:
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A FIFO or device would block or never end: only regular files are opened.
    const int fd = ::open(linuxPath.c_str(), flags | O_NONBLOCK, 0644);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    // The check is made on the descriptor, not the path, so it is about the very file that was
    // opened even if the name has since changed hands.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A fixed code, because errno says nothing when fstat succeeded and the file is merely a
        // folder or device.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Clears a code left by an earlier call; it is ERROR_SUCCESS whether the file was found or
    // created.
    if (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)
        SetLastError(ERROR_SUCCESS);
    return FromDescriptor(fd);
}

} // namespace

// A handle is the descriptor plus one, so no valid handle is null.
int HandleDescriptor(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1;
}

// The reverse of OffsetOf: 4294967301 gives Offset 5 and OffsetHigh 1.
OVERLAPPED AtOffset(int64_t offset) {
    OVERLAPPED at;
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
}

HANDLE CreateFileA(const std::string& path, DWORD access, DWORD, DWORD creation) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return INVALID_HANDLE_VALUE;
    return CreateLinuxFile(linuxPath, access, creation);
}

HANDLE OpenFileNoLink(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath))
        return INVALID_HANDLE_VALUE;
    // With O_NOFOLLOW a link in the last part fails with ELOOP, which has no case in
    // ErrorFromErrno and so comes out as ERROR_ACCESS_DENIED.
    return OpenLinuxFile(linuxPath, GENERIC_READ, OPEN_EXISTING, O_NOFOLLOW);
}

HANDLE CreateLinuxFile(const std::string& linuxPath, DWORD access, DWORD creation) {
    return OpenLinuxFile(linuxPath, access, creation, 0);
}

BOOL CloseHandle(HANDLE file) {
    const int fd = HandleDescriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Linux releases the descriptor even when close reports an error, so a handle must not be
    // closed again after FALSE: its number may already belong to another file.
    return ::close(fd) == 0 ? TRUE : Fail();
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, const OVERLAPPED* at) {
    const int fd = HandleDescriptor(file);
    // Zeroed before anything can fail. An error after some bytes also leaves 0 here, though a
    // sequential read has by then moved the file position.
    if (read)
        *read = 0;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* out = static_cast<char*>(buffer);
    DWORD total = 0;
    // One call may return less than asked, so only 0 bytes means the end: asking 100 of a 60-byte
    // file gets 60, then 0, and succeeds with 60.
    while (total < count) {
        const ssize_t n = at ? ::pread(fd, out + total, count - total, OffsetOf(*at) + total)
                             : ::read(fd, out + total, count - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
    }
    if (read)
        *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, const OVERLAPPED* at) {
    const int fd = HandleDescriptor(file);
    if (written)
        *written = 0;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto* in = static_cast<const char*>(buffer);
    DWORD total = 0;
    // A partial write goes on from where it stopped. If a later pass fails, the bytes already
    // written stay in the file while the count reported is 0.
    while (total < count) {
        const ssize_t n = at ? ::pwrite(fd, in + total, count - total, OffsetOf(*at) + total)
                             : ::write(fd, in + total, count - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        total += static_cast<DWORD>(n);
    }
    if (written)
        *written = total;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method) {
    const int fd = HandleDescriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Any method other than FILE_BEGIN and FILE_CURRENT counts from the end.
    const int whence =
        method == FILE_BEGIN ? SEEK_SET : (method == FILE_CURRENT ? SEEK_CUR : SEEK_END);
    const off_t position = ::lseek(fd, distance, whence);
    if (position < 0)
        return Fail();
    if (newPosition)
        *newPosition = position;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, int64_t* size) {
    const int fd = HandleDescriptor(file);
    struct stat st {};
    // A null size is reported as an invalid handle too.
    if (fd < 0 || !size) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (::fstat(fd, &st) != 0)
        return Fail();
    *size = st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    const int fd = HandleDescriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Moving by 0 only asks for the position. After a seek to 1000 in a 400-byte file, ftruncate
    // adds 600 zero bytes.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd, position) != 0)
        return Fail();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    const int fd = HandleDescriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::fsync(fd) == 0 ? TRUE : Fail();
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD bytesLow, DWORD bytesHigh,
                const OVERLAPPED* at) {
    // With the optional flag masked off, exactly the exclusive flag must remain: 0x2 and 0x3 pass,
    // while 0x1, which asks for a shared lock, is refused.
    if ((flags & ~LOCKFILE_FAIL_IMMEDIATELY) != LOCKFILE_EXCLUSIVE_LOCK ||
        !IsWholeFile(bytesLow, bytesHigh, at)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithLock(file, LOCK_EX | ((flags & LOCKFILE_FAIL_IMMEDIATELY) ? LOCK_NB : 0));
}

BOOL UnlockFileEx(HANDLE file, DWORD, DWORD bytesLow, DWORD bytesHigh, const OVERLAPPED* at) {
    if (!IsWholeFile(bytesLow, bytesHigh, at)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithLock(file, LOCK_UN);
}

BOOL MoveFileExA(const std::string& existing, const std::string& newName, DWORD flags) {
    // 0x1 and 0x9 pass; 0x0 and 0x8 are refused, since rename would replace the target without
    // being asked to.
    if ((flags & ~MOVEFILE_WRITE_THROUGH) != MOVEFILE_REPLACE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from;
    std::string to;
    if (!WinPathToLinux(existing, from) || !WinPathToLinux(newName, to))
        return FALSE;
    // rename works within one file system only; across two it fails with EXDEV, reported as
    // ERROR_ACCESS_DENIED, and nothing is copied.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Fail();
    if ((flags & MOVEFILE_WRITE_THROUGH) == 0)
        return TRUE;
    // The rename lives in the folder: it is on the disk once the folder is.
    const size_t slash = to.rfind('/');
    // For "/a.txt" the part before the slash is empty, so the root is named outright.
    const std::string folder = slash == 0 ? "/" : to.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    // close may overwrite errno, so the sync's own error is kept and put back for Fail.
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    errno = err;
    // FALSE here means the folder was not synced; the rename has already taken place.
    return synced ? TRUE : Fail();
}

std::string RandomFileSuffix() {
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    // The generator is shared by all threads, and drawing from it changes its state, so each draw
    // is made under the lock.
    std::lock_guard<std::mutex> guard(lock);
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    // Only the low 48 bits are used, lowest digit first: a value of 0x1a3 gives "3a1000000000".
    uint64_t value = random();
    for (int i = 0; i < 12; ++i, value >>= 4)
        suffix += digits[value & 15];
    return suffix;
}
