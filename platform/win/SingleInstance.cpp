/*
 * Keeps one instance of a program per runtime folder with an flock on a file named after its
 * registry key. TakeSingleInstanceLock stores the locked descriptor in held, and
 * DescribeSingleInstance writes through it, so the lock has to be taken first.
 * SingleInstanceDescription opens the file separately and takes no lock, which lets another
 * process read it while the holder runs. The mutex guards held between threads; flock works
 * between processes.
 */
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

namespace {

// The description a holder writes is one short line; more is not read.
constexpr size_t kMaxDescription = 4096;

std::mutex lock;
// The locked file, or -1 while this process holds no lock.
int held = -1;

// Registry key names ignore case, so the lock does too.
std::string LockName(const std::string& programKey) {
    return "instance-" + RuntimeNameHash(AnsiUpperCase(programKey)) + ".lock";
}

} // namespace

InstanceLock TakeSingleInstanceLock(const std::string& programKey) {
    std::lock_guard<std::mutex> guard(lock);
    // A second call finds the lock already held and succeeds without opening the file again,
    // whichever key it names.
    if (held >= 0)
        return InstanceLock::Taken;
    const int folder = OpenRuntimeFolder();
    if (folder < 0)
        return InstanceLock::Unavailable;
    const std::string name = LockName(programKey);
    // Close-on-exec matters for the lock as well: a started program that inherited the descriptor
    // would keep it locked after this process ends.
    const int file =
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Saved at once, because close may change errno before the message is made.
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
        // Only this error means another holder; others are logged and reported as Unavailable.
        if (error == EWOULDBLOCK)
            return InstanceLock::HeldElsewhere;
        PlatformLog("The single-instance lock " + name +
                    " cannot be taken: " + std::strerror(error));
        return InstanceLock::Unavailable;
    }
    held = file; // kept open for the life of the process
    return InstanceLock::Taken;
}

bool DescribeSingleInstance(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    if (held < 0)
        return false;
    const std::string line = text.substr(0, kMaxDescription);
    // The old text is dropped first, so a shorter description leaves no tail of a longer one.
    if (::ftruncate(held, 0) != 0)
        return false;
    size_t written = 0;
    while (written < line.size()) {
        // Writes at an explicit offset, so a repeated call starts at 0 again; a short write
        // continues where it stopped.
        const ssize_t n = ::pwrite(held, line.data() + written, line.size() - written,
                                   static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

std::string SingleInstanceDescription(const std::string& programKey) {
    const int folder = OpenRuntimeFolder();
    if (folder < 0)
        return {};
    // Without O_CREAT, asking about a program that never ran makes no file. O_NONBLOCK keeps the
    // open from hanging should the name be a pipe.
    const int file = ::openat(folder, LockName(programKey).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(folder);
    if (file < 0)
        return {};
    std::string text(kMaxDescription, '\0');
    size_t got = 0;
    // Reads until the end of the file, an error or a full buffer; what arrived before an error is
    // still used.
    for (;;) {
        const ssize_t n = ::read(file, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (got == text.size())
            break;
    }
    ::close(file);
    text.resize(got);
    // One line of printable text: the file is the holder's, but a reader prints it.
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    // "a", a tab and "b" become "a b"; the cast leaves letters above 0x7F alone.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return text;
}
