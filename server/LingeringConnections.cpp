/*
 * Drains sockets whose sending side is shut. They enter through Take; the reader thread then
 * passes ready ones to ReadFrom, ends overdue ones through Expire and ends whatever is left
 * through CloseAll. All three end a socket through Close. The map is used under ClientListLock,
 * but recv and closesocket run outside it.
 */
#include "server/LingeringConnections.h"

#include "server/ServerGlobals.h"

#include <algorithm>
#include <mutex>
#include <vector>

bool LingeringConnections::Take(SOCKET s, const std::string& address) {
    // Add comes before the map entry, so a failed Take leaves no entry to undo. The caller's lock
    // keeps ReadFrom from looking s up between the two steps.
    if (refusing_ || !ready_.Add(s))
        return false;
    sockets_[s] = {address, std::chrono::steady_clock::now() + DrainTime, 0};
    return true;
}

bool LingeringConnections::ReadFrom(SOCKET s) {
    int drained = 0;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        const auto found = sockets_.find(s);
        if (found == sockets_.end())
            return false;
        // Copied out because found must not outlive the lock: a Take on another thread may rehash
        // the map.
        drained = found->second.Drained;
    }
    char buffer[4096];
    int got = 0;
    // With 60000 bytes drained, the next reads ask for at most 4096 and then 1440, so the cap is
    // never passed.
    while (drained < DrainBytes &&
           (got = recv(s, buffer, std::min<int>(sizeof buffer, DrainBytes - drained), 0)) > 0)
        drained += got;
    // Still open and under its cap: the client has sent no more for now.
    if (drained < DrainBytes && got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        std::lock_guard<std::mutex> guard(ClientListLock);
        sockets_[s].Drained = drained;
        return true;
    }
    Close(s);
    return true;
}

void LingeringConnections::Expire(std::chrono::steady_clock::time_point now) {
    std::vector<SOCKET> expired;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        for (const auto& [s, lingering] : sockets_)
            if (now >= lingering.Deadline)
                expired.push_back(s);
    }
    // Close takes the non-recursive ClientListLock and erases from the map, hence the separate
    // list.
    for (const SOCKET s : expired)
        Close(s);
}

void LingeringConnections::CloseAll() {
    std::vector<SOCKET> open;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        // Set in the same locked step as the listing, so a Take is either listed here or refused.
        refusing_ = true;
        for (const auto& each : sockets_)
            open.push_back(each.first);
    }
    for (const SOCKET s : open)
        Close(s);
}

void LingeringConnections::Close(SOCKET s) {
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        const auto found = sockets_.find(s);
        if (found != sockets_.end()) {
            LeaveAddressConnection(found->second.Address);
            sockets_.erase(found);
        }
    }
    // Leaves the ready set by itself. Only this thread accepts the next socket, which may take
    // the number.
    closesocket(s);
}
