// The escape of one running command (SocketEscape): set when the command failed or its own
// browser dropped the connection, so that its finished page is not sent. It belongs to the
// command's socket, never to the process: the socket-closed message waits on the main window's
// loop, which may be running an update for seconds, so it may be taken long after its command
// ended, when its socket number is already another command's. A message therefore sets only
// the escape of a command still watching that number, and only while that command's own
// socket is closed with an error.
#pragma once

#include "platform/net/WinSock.h"

#include <atomic>

class SocketEscape {
public:
    // Watches s while the escape lives: its close posts MYWM_SOCKETCLOSE to window.
    SocketEscape(SOCKET s, HWND window);
    // Ends the watch; a message of it still to come finds no command.
    ~SocketEscape();
    SocketEscape(const SocketEscape&) = delete;
    SocketEscape& operator=(const SocketEscape&) = delete;

    void Set() { set_ = true; }
    bool IsSet() const { return set_; }

    // The handlers of MYWM_SOCKETCLOSE: wParam the socket, the high word of lParam its error;
    // an orderly close drops nothing.
    static void OnSocketClose(WPARAM wParam, LPARAM lParam);

private:
    SOCKET socket_;
    std::atomic<bool> set_{false};
};
