// Connections whose answer is out and whose sending side is shut, kept open until the client
// closes its own side, sends DrainBytes more or DrainTime passes, so that closing does not
// reset the connection under the answer. The server's one reader watches them beside the
// connections still sending, so a client that keeps its connection open after its answer
// holds no connection thread, and a thread done with its answer takes the next at once. Each
// still counts as a live connection of its address until it is closed.
#pragma once

#include "platform/net/SocketReadySet.h"
#include "platform/net/WinSock.h"

#include <chrono>
#include <string>
#include <unordered_map>

class LingeringConnections {
public:
    static constexpr std::chrono::milliseconds DrainTime{1000};
    static constexpr int DrainBytes = 64 * 1024;

    explicit LingeringConnections(SocketReadySet& ready) : ready_(ready) {}
    LingeringConnections(const LingeringConnections&) = delete;
    LingeringConnections& operator=(const LingeringConnections&) = delete;

    // Under ClientListLock, on any thread: takes s, non-blocking and shut for sending, with its
    // place in address's count; false once the reader takes no more (the caller then drains
    // and closes s itself, and leaves the address).
    bool Take(SOCKET s, const std::string& address);
    // Under ClientListLock: how many are open.
    size_t Count() const { return sockets_.size(); }

    // The reader's own, none under ClientListLock. ReadFrom: false when s is none of them;
    // else reads what s has come with, closing it at its end.
    bool ReadFrom(SOCKET s);
    void Expire(std::chrono::steady_clock::time_point now);
    // At the reader's end: closes every one and takes no more.
    void CloseAll();

private:
    struct Lingering {
        std::string Address;
        std::chrono::steady_clock::time_point Deadline;
        int Drained = 0;
    };

    void Close(SOCKET s);

    SocketReadySet& ready_;
    // Guarded by ClientListLock; only the reader removes one, so it reads a socket it found
    // here without the lock.
    std::unordered_map<SOCKET, Lingering> sockets_;
    bool refusing_ = false;
};
