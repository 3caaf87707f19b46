/*
 * Reads, replaces and appends to whole files through plain Linux calls, turning errno into Win32
 * codes for the caller. Replacement goes through a temporary file and a rename, which gives the
 * path a new inode. The stamp functions build on that: they print the stat fields that such a
 * change alters, so that a cache can compare two strings instead of reading the file again.
 */
#include "platform/win/WholeFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Goes on after partial writes and interrupted calls. On false, errno still holds the reason, so
// callers must pick it up before their next system call.
bool WriteAll(int fd, std::string_view content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// "/x/a.ini" gives "/x", "/a.ini" gives "/" and "a.ini" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file clock ticks coarsely: two writes within one tick can leave the same stamp.
constexpr long long kSettledNanoseconds = 1000000000LL;

// The change time is included because a program can set the modification time back, but not this
// one. The text has at most 124 characters, so the buffer never cuts it.
void AppendStampOf(const struct stat& st, std::string& stamp) {
    char text[160];
    std::snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    stamp += text;
}

} // namespace

bool ReadWholeFile(const std::string& linuxPath, std::string& content, size_t maxBytes,
                   DWORD& error) {
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the checks hold for the very file that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = ERROR_ACCESS_DENIED;
        ::close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        ::close(fd);
        return false;
    }
    std::string result;
    result.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = ERROR_READ_FAULT;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        // Checked again because the file may have grown since fstat.
        if (result.size() + static_cast<size_t>(n) > maxBytes) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            ::close(fd);
            return false;
        }
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // content is assigned only here, so a failed read leaves the caller's string as it was.
    content = std::move(result);
    error = ERROR_SUCCESS;
    return true;
}

bool ReplaceFileContent(const std::string& linuxPath, std::string_view content, DWORD& error) {
    // A rename works only within one file system, hence the temporary in the target's own folder.
    std::string temp = linuxPath + ".tmpXXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    struct stat old {};
    // mkostemp creates the file with mode 0600, so the old file's permissions are carried over, or
    // 0644 set for a new one.
    const mode_t mode = ::stat(linuxPath.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // Saved first, since close and unlink may overwrite errno.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        error = ErrorFromErrno(writeErrno == 0 ? EIO : writeErrno);
        return false;
    }
    if (::rename(temp.c_str(), linuxPath.c_str()) != 0) {
        error = ErrorFromErrno(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself last through a power loss. Its failure is not
    // reported, because the new content is already in place.
    const int dir = ::open(FolderOf(linuxPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    error = ERROR_SUCCESS;
    return true;
}

bool AppendToFile(const std::string& linuxPath, std::string_view content, DWORD& error) {
    const int fd = ::open(linuxPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    const bool written = WriteAll(fd, content);
    error = written ? ERROR_SUCCESS : ErrorFromErrno(errno);
    ::close(fd);
    return written;
}

std::string FileVersionStamp(const std::string& linuxPath) {
    std::string stamp;
    AppendFileVersionStamp(linuxPath.c_str(), stamp);
    return stamp;
}

void AppendFileVersionStamp(const char* linuxPath, std::string& stamp) {
    struct stat st {};
    if (::stat(linuxPath, &st) == 0)
        AppendStampOf(st, stamp);
}

// The stamp is appended even when the result is false for a recent change; only a failed stat
// leaves it untouched.
bool AppendSettledFileVersionStamp(const char* linuxPath, std::string& stamp) {
    struct stat st {};
    if (::stat(linuxPath, &st) != 0)
        return false;
    AppendStampOf(st, stamp);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Changed at 100.9 s and asked at 101.2 s gives 1000000000 - 700000000 = 300000000, not
    // settled. A change time ahead of the clock gives a negative number, also not settled.
    const long long sinceChange =
        (static_cast<long long>(now.tv_sec) - st.st_ctim.tv_sec) * 1000000000LL +
        (now.tv_nsec - st.st_ctim.tv_nsec);
    return sinceChange > kSettledNanoseconds;
}
