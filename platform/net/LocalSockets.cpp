/*
 * Creates and uses Unix stream sockets whose names are looked up in a folder given as an open
 * descriptor. LocalListen and LocalConnect both get their address and descriptor from SocketFor; a
 * server then hands its listener to LocalAccept, and either side moves whole blocks with
 * LocalSendAll and LocalReceiveAll. No state is kept here besides the descriptors, which belong to
 * the caller until LocalClose.
 */
#include "platform/net/LocalSockets.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The folder is reached through its descriptor, which the kernel resolves like a link.
bool AddressIn(int folder, const std::string& name, sockaddr_un& address) {
    // For folder 7 the path starts with the 16 characters /proc/self/fd/7/, so of the 108 bytes
    // Linux gives sun_path a name may take 91, the last byte being for the terminating zero. A
    // slash in the name is refused because it could lead out of the folder.
    address = {};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (name.empty() || name.find('/') != std::string::npos ||
        path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A new socket and the address of the name in the folder; -1 when either cannot be had.
int SocketFor(int folder, const std::string& name, sockaddr_un& address) {
    if (!AddressIn(folder, name, address))
        return -1;
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// close may change errno, which still has to tell the caller why bind, listen or connect failed.
void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

int LocalListen(int folder, const std::string& name) {
    sockaddr_un address;
    const int fd = SocketFor(folder, name, address);
    if (fd < 0)
        return -1;
    ::unlinkat(folder, name.c_str(), 0);
    // The folder admits nobody else, so the moment before the mode is set is no opening.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::fchmodat(folder, name.c_str(), 0600, 0) != 0 || ::listen(fd, 16) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int LocalAccept(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A signal during the wait is not a result, so the wait starts again; other failures go to
        // the caller.
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

void LocalStopListening(int listener) {
    ::shutdown(listener, SHUT_RDWR);
}

int LocalConnect(int folder, const std::string& name, int timeoutMs) {
    sockaddr_un address;
    const int fd = SocketFor(folder, name, address);
    if (fd < 0)
        return -1;
    // Set before connect because on Linux the send timeout also limits a connect that waits for
    // room in the listener's queue.
    LocalSetTimeout(fd, timeoutMs);
    int result;
    do
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

void LocalSetTimeout(int socket, int timeoutMs) {
    timeval limit = {};
    // 2500 ms becomes 2 s and 500000 microseconds; 0 gives a zero timeval, which the kernel takes
    // as no limit.
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool LocalPeerOf(int socket, LocalPeer& peer) {
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    peer.Uid = credentials.uid;
    peer.Pid = credentials.pid;
    return true;
}

bool LocalSendAll(int socket, const void* data, size_t length) {
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t sent = ::send(socket, next, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        next += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool LocalReceiveAll(int socket, void* data, size_t length) {
    char* next = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t got = ::recv(socket, next, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // recv returns 0 at the end of the connection without setting errno, so a code is
            // stored for the caller.
            if (got == 0)
                errno = ECONNRESET;
            return false;
        }
        next += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool LocalHungUp(int socket) {
    // POLLRDHUP is reported only when asked for; POLLHUP and POLLERR come unasked.
    pollfd watched = {socket, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void LocalClose(int socket) {
    if (socket >= 0)
        ::close(socket);
}
