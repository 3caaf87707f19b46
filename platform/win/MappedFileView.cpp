#include "platform/win/MappedFileView.h"

#include "platform/win/WinFileIO.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

namespace {

// The innermost guarded read of a thread; the handler jumps back to it when a fault lies in
// its view.
struct Guard {
    sigjmp_buf jump;
    const uint8_t* begin;
    const uint8_t* end;
    Guard* outer;
};
thread_local Guard* innermost = nullptr;

struct sigaction previous;

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    for (Guard* guard = innermost; guard; guard = guard->outer)
        if (at >= guard->begin && at < guard->end) {
            innermost = guard->outer;
            siglongjmp(guard->jump, 1);
        }
    // Not a read of a view: what would have happened without us.
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    } else {
        // The faulting read runs again and ends the process as the signal does by default.
        ::signal(signal, SIG_DFL);
    }
}

// The mask is left as it is, both when jumping (sigsetjmp without saving it keeps each
// guarded read free of system calls) and in the handler, so a second fault finds the signal
// open.
void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous);
    });
}

} // namespace

MappedFileView::~MappedFileView() {
    Unmap();
}

bool MappedFileView::Map(HANDLE file, uint64_t length) {
    Unmap();
    const int fd = HandleDescriptor(file);
    if (fd < 0 || length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    InstallHandler();
    void* bytes = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    bytes_ = static_cast<uint8_t*>(bytes);
    length_ = length;
    return true;
}

void MappedFileView::Unmap() {
    if (bytes_)
        ::munmap(bytes_, length_);
    bytes_ = nullptr;
    length_ = 0;
}

bool MappedFileView::Populate() const {
    return bytes_ && ::madvise(bytes_, length_, MADV_POPULATE_READ) == 0;
}

bool MappedFileView::Guarded(void (*body)(void*), void* context) const {
    Guard guard;
    guard.begin = bytes_;
    guard.end = bytes_ + length_;
    guard.outer = innermost;
    if (sigsetjmp(guard.jump, 0) != 0)
        return false;
    innermost = &guard;
    // A body that throws (an allocation that fails) must not leave its guard behind.
    try {
        body(context);
    } catch (...) {
        innermost = guard.outer;
        throw;
    }
    innermost = guard.outer;
    return true;
}
