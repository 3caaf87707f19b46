// Readiness of many sockets for the one thread that waits on all of them at once, over the
// system's event poll: a socket is reported while bytes wait to be read, once its peer has
// closed, or when it failed, and for as long as that holds. Wait belongs to that one thread; Add
// and Remove may come from any thread, a socket added during a wait being reported by it. A
// socket closed while in the set leaves it by itself.
#pragma once

#include "platform/net/WinSock.h"

#include <vector>

class SocketReadySet {
public:
    SocketReadySet();
    ~SocketReadySet();
    SocketReadySet(const SocketReadySet&) = delete;
    SocketReadySet& operator=(const SocketReadySet&) = delete;

    // False when the system gave no event poll; nothing else works then.
    bool Valid() const { return poll_ >= 0; }
    bool Add(winsock::SOCKET s);
    void Remove(winsock::SOCKET s);
    // Waits up to timeoutMs (-1: for ever) for ready sockets and gives them in ready: their
    // count, 0 when the time ran out, -1 when the wait failed.
    int Wait(std::vector<winsock::SOCKET>& ready, int timeoutMs);

private:
    int poll_ = -1;
};
