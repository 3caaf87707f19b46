#include "server/SocketEscape.h"

#include "server/ServerGlobals.h"

#include <mutex>
#include <unordered_map>

namespace {

// The commands watching their sockets, by socket; a handler sets an escape while it is
// listed, so its command cannot end under it.
std::mutex watchingLock;
std::unordered_map<SOCKET, SocketEscape*> watching;

// Reset or shut in both directions: the connection is over, not merely half closed.
bool ClosedWithError(SOCKET s) {
    WSAPOLLFD polled{s, 0, 0};
    return WSAPoll(&polled, 1, 0) == 1 && (polled.revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace

SocketEscape::SocketEscape(SOCKET s, HWND window) : socket_(s) {
    {
        std::lock_guard<std::mutex> guard(watchingLock);
        watching[socket_] = this;
    }
    WSAAsyncSelect(socket_, window, MYWM_SOCKETCLOSE, FD_CLOSE);
}

SocketEscape::~SocketEscape() {
    WSAAsyncSelect(socket_, nullptr, 0, 0);
    std::lock_guard<std::mutex> guard(watchingLock);
    watching.erase(socket_);
}

void SocketEscape::OnSocketClose(WPARAM wParam, LPARAM lParam) {
    if (WSAGETSELECTERROR(lParam) == 0)
        return;
    const auto s = static_cast<SOCKET>(wParam);
    std::lock_guard<std::mutex> guard(watchingLock);
    const auto found = watching.find(s);
    // Mended: a late message of an ended command dropped the page of whichever command ran.
    if (found != watching.end() && ClosedWithError(s))
        found->second->Set();
}
