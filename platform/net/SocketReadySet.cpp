/*
 * Keeps sockets in a level-triggered epoll set: Add and Remove change what the kernel watches, and
 * Wait copies the descriptors it reports into the caller's vector. The epoll descriptor is the
 * only state, so no lock is needed here.
 */
#include "platform/net/SocketReadySet.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Sockets reported by one wait at most; the rest stay ready for the next.
constexpr int kEventsPerWait = 256;

} // namespace

SocketReadySet::SocketReadySet() : poll_(::epoll_create1(EPOLL_CLOEXEC)) {}

SocketReadySet::~SocketReadySet() {
    if (poll_ >= 0)
        ::close(poll_);
}

bool SocketReadySet::Add(winsock::SOCKET s) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = s;
    return poll_ >= 0 && ::epoll_ctl(poll_, EPOLL_CTL_ADD, s, &event) == 0;
}

void SocketReadySet::Remove(winsock::SOCKET s) {
    if (poll_ >= 0)
        ::epoll_ctl(poll_, EPOLL_CTL_DEL, s, nullptr);
}

int SocketReadySet::Wait(std::vector<winsock::SOCKET>& ready, int timeoutMs) {
    ready.clear();
    if (poll_ < 0)
        return -1;
    epoll_event events[kEventsPerWait];
    int count = -1;
    do
        count = ::epoll_wait(poll_, events, kEventsPerWait, timeoutMs);
    while (count < 0 && errno == EINTR);
    // After a failed wait count is -1, so nothing is copied.
    for (int i = 0; i < count; ++i)
        ready.push_back(events[i].data.fd);
    return count;
}
