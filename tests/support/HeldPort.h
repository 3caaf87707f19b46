// A port of 127.0.0.1's machine that a test holds taken, or releases as a free port for a
// server it starts.
#pragma once

#include "platform/net/WinSock.h"

#include <cstdint>

// A listening socket on a port the system chose, held until closed.
struct HeldPort {
    HeldPort() {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(socket_, 1);
        int size = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() {
        Release();
        WSACleanup();
    }
    void Release() {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    uint16_t port = 0;

private:
    SOCKET socket_ = INVALID_SOCKET;
};
