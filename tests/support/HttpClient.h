// A plain HTTP/1.0 client for the server's tests, over the Winsock layer on 127.0.0.1: it
// sends a request (in pieces when asked) and reads the answer until the server closes.
#pragma once

#include "platform/net/WinSock.h"

#include <cstdint>
#include <string>
#include <vector>

// The caller owns a connected socket, or gets INVALID_SOCKET. address: an IPv4 address in host
// order, another of 127/8 standing for a second computer; from: the address of 127/8 the
// connection comes from, for a second client (none: the system's choice).
inline SOCKET ConnectLoopback(uint16_t port, DWORD receiveTimeoutMs = 20000,
                              uint32_t address = INADDR_LOOPBACK, uint32_t from = INADDR_ANY) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return s;
    if (from != INADDR_ANY) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(from);
        if (bind(s, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeoutMs),
               sizeof receiveTimeoutMs);
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// The address of the i-th of a crowd of clients, as many computers come: 50 to each address of
// 127.1/16, within what the server lets one address hold.
inline uint32_t CrowdAddress(int i) {
    return 0x7F010001 + (static_cast<uint32_t>(i / 50) << 8);
}

inline bool SendAll(SOCKET s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Everything until the server closes; false when the connection failed (reset, timeout).
inline bool ReadAll(SOCKET s, std::string& answer) {
    char buffer[16384];
    for (;;) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        answer.append(buffer, static_cast<size_t>(n));
    }
}

// Sends the pieces one after another on one connection and gives the whole answer; empty
// when the connection failed.
inline std::string Fetch(uint16_t port, const std::vector<std::string>& pieces,
                         uint32_t address = INADDR_LOOPBACK, uint32_t from = INADDR_ANY) {
    const SOCKET s = ConnectLoopback(port, 20000, address, from);
    std::string answer;
    if (s == INVALID_SOCKET)
        return answer;
    bool ok = true;
    for (const std::string& piece : pieces)
        ok = ok && SendAll(s, piece);
    if (!ok || !ReadAll(s, answer))
        answer.clear();
    closesocket(s);
    return answer;
}

inline std::string Fetch(uint16_t port, const std::string& request,
                         uint32_t address = INADDR_LOOPBACK, uint32_t from = INADDR_ANY) {
    return Fetch(port, std::vector<std::string>{request}, address, from);
}
