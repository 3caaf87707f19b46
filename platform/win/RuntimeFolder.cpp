/*
 * Makes and opens the private runtime folder and derives file names for it. OpenRuntimeFolder
 * creates the missing folders first, then judges owner and mode on the opened descriptor and hands
 * that same descriptor to the caller. A refusal ends in -1 and goes through LogRefusal, whose last
 * line is shared by all threads under a mutex.
 */
#include "platform/win/RuntimeFolder.h"

#include "platform/win/MessageSink.h"
#include "platform/win/WinRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each refusal is logged once while it stays the same, since the service asks every tick.
void LogRefusal(const std::string& line) {
    static std::mutex lock;
    static std::string last;
    std::lock_guard<std::mutex> guard(lock);
    // Only the latest line is remembered: refusals A, A, B, A give three log lines.
    if (line == last)
        return;
    last = line;
    PlatformLog(line);
}

// The hives' folder and its parents, made private when missing.
void MakeParents(const std::string& folder) {
    // The search starts at 1 to skip the leading slash: "/a/b" makes "/a" here and "/a/b" after
    // the loop. Results are ignored because existing folders fail too; a parent that is really
    // missing shows up when the caller makes its own folder.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
}

} // namespace

std::string RuntimeFolderPath() {
    return RegistryFolder() + "/run";
}

int OpenRuntimeFolder() {
    const std::string path = RuntimeFolderPath();
    MakeParents(RegistryFolder());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        LogRefusal("The runtime folder " + path + " cannot be made: " + std::strerror(errno));
        return -1;
    }
    // Checked on the descriptor that is then used, so nothing can be swapped in between.
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        LogRefusal("The runtime folder " + path + " is not used: " +
                   (errno == ELOOP || errno == ENOTDIR ? std::string("it is no real folder")
                                                       : std::string(std::strerror(errno))));
        return -1;
    }
    struct stat status = {};
    std::string fault;
    if (::fstat(folder, &status) != 0)
        fault = std::strerror(errno);
    else if (status.st_uid != ::geteuid())
        fault = "it belongs to user " + std::to_string(status.st_uid);
    else if ((status.st_mode & 077) != 0) {
        // Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        fault = std::string("others may use it (mode ") + mode + ")";
    }
    if (!fault.empty()) {
        ::close(folder);
        LogRefusal("The runtime folder " + path + " is not used: " + fault);
        return -1;
    }
    return folder;
}

std::string RuntimeNameHash(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // The cast keeps bytes above 0x7F from being sign-extended, which would change the hash
        // and so the file name.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}
