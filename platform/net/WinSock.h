// Winsock 1.1 as the server uses it, over POSIX sockets. A SOCKET is a descriptor; the
// constants and option values are Winsock's own (timeouts in milliseconds, a linger of two
// shorts) and are translated here. As on Windows, sending never raises SIGPIPE, sockets are
// not inherited by child programs, and no socket is made (WSANOTINITIALISED) while no user
// has started Winsock. Errors are read with WSAGetLastError.
//
// These declarations share their names with the system's socket headers, so a file includes
// this header or those, never both.
#pragma once

#include "platform/win/WinMessages.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

namespace winsock {

using SOCKET = int;
using u_short = uint16_t;
using u_long = unsigned long;

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr WORD MAKEWORD(BYTE low, BYTE high) {
    return static_cast<WORD>(low | (high << 8));
}

struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    char szDescription[257] = {};
    char szSystemStatus[129] = {};
    unsigned short iMaxSockets = 0;
    unsigned short iMaxUdpDg = 0;
};

// Plain C records, as Winsock has them: zero them with {} before use.
struct in_addr {
    uint32_t s_addr; // network order
};
struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;
    u_short sin_port; // network order
    in_addr sin_addr;
    char sin_zero[8];
};
using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;

struct linger {
    u_short l_onoff;
    u_short l_linger;
};

struct WSAPOLLFD {
    SOCKET fd = INVALID_SOCKET;
    short events = 0;
    short revents = 0;
};

inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr uint32_t INADDR_ANY = 0;
inline constexpr uint32_t INADDR_LOOPBACK = 0x7F000001;
inline constexpr int SOMAXCONN = 0x7FFFFFFF;

inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_SNDTIMEO = 0x1005; // DWORD, milliseconds; 0 waits for ever
inline constexpr int SO_RCVTIMEO = 0x1006;
inline constexpr int SO_ERROR = 0x1007; // int, a WSA error code

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

inline constexpr long FIONREAD = 0x4004667F;
inline constexpr long FIONBIO = static_cast<long>(0x8004667EL);

inline constexpr int MSG_PEEK = 0x2;

inline constexpr short POLLRDNORM = 0x0100;
inline constexpr short POLLWRNORM = 0x0010;
inline constexpr short POLLERR = 0x0001;
inline constexpr short POLLHUP = 0x0002;
inline constexpr short POLLNVAL = 0x0004;

inline constexpr long FD_CLOSE = 0x20;
inline constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) {
    return static_cast<WORD>(lParam & 0xFFFF);
}
inline constexpr WORD WSAGETSELECTERROR(LPARAM lParam) {
    return static_cast<WORD>((lParam >> 16) & 0xFFFF);
}

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;

inline constexpr u_short htons(u_short value) {
    return static_cast<u_short>((value >> 8) | (value << 8));
}
inline constexpr u_short ntohs(u_short value) {
    return htons(value);
}
inline constexpr uint32_t htonl(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}
inline constexpr uint32_t ntohl(uint32_t value) {
    return htonl(value);
}

// Versions 1.1 to 2.2 are offered; each successful start is one user until its cleanup. The
// last user's cleanup ends every FD_CLOSE watch.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
// Interrupted waits are resumed; the socket it gives is blocking.
SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);
int connect(SOCKET s, const sockaddr* name, int nameLength);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int recv(SOCKET s, char* buffer, int length, int flags);
int send(SOCKET s, const char* buffer, int length, int flags);
int shutdown(SOCKET s, int how);
// Also ends a WSAAsyncSelect watch of the socket first.
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);
int ioctlsocket(SOCKET s, long command, u_long* argument);
// The number of sockets ready, 0 on timeout (milliseconds; -1 waits for ever).
int WSAPoll(WSAPOLLFD* sockets, unsigned long count, int timeout);

// Only FD_CLOSE is offered: while it is asked for, the one watcher thread of the process
// (started with the first watch, ended by the last WSACleanup) watches the socket, which stays
// blocking (unlike on Windows, the connection's own reads and writes go on as before), and on
// its close posts message to window once, with the socket in wParam and in lParam the event
// and the error (0 for an orderly close, else WSAECONNRESET). Events 0 ends the watch; no
// message is posted after that call returns. WSANOTINITIALISED while Winsock has no user.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);

} // namespace winsock

#ifndef KESTRO_WINSOCK_IMPLEMENTATION
using namespace winsock;
#endif
