#include "platform/win/SingleInstance.h"

#include "platform/charset/Cp1251.h"
#include "platform/win/MessageSink.h"
#include "platform/win/RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

InstanceLock TakeSingleInstanceLock(const std::string& programKey) {
    static std::mutex lock;
    static int held = -1;
    std::lock_guard<std::mutex> guard(lock);
    if (held >= 0)
        return InstanceLock::Taken;
    const int folder = OpenRuntimeFolder();
    if (folder < 0)
        return InstanceLock::Unavailable;
    // Registry key names ignore case, so the lock does too.
    const std::string name = "instance-" + RuntimeNameHash(AnsiUpperCase(programKey)) + ".lock";
    const int file =
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(folder);
    if (file < 0) {
        PlatformLog("The single-instance lock " + name +
                    " cannot be opened: " + std::strerror(openError));
        return InstanceLock::Unavailable;
    }
    int taken;
    do
        taken = ::flock(file, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        const int error = errno;
        ::close(file);
        if (error == EWOULDBLOCK)
            return InstanceLock::HeldElsewhere;
        PlatformLog("The single-instance lock " + name +
                    " cannot be taken: " + std::strerror(error));
        return InstanceLock::Unavailable;
    }
    held = file; // kept open for the life of the process
    return InstanceLock::Taken;
}
