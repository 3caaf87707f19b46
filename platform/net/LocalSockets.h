// Unix-domain stream sockets between the processes of one user, for the window messages. A
// socket is named inside a folder the caller has opened and checked, and reached through that
// descriptor, so a long folder path still fits a socket address and the folder used is the one
// that was checked. Every descriptor is close-on-exec; sending never raises SIGPIPE. Failures
// give -1 or false with errno set.
#pragma once

#include <cstddef>
#include <string>

struct LocalPeer {
    unsigned Uid = 0;
    int Pid = 0;
};

// A listening socket at name in the folder, open to its owner only (mode 0600); a file of that
// name is replaced.
int LocalListen(int folder, const std::string& name);
// Waits for the next connection; -1 once LocalStopListening was called.
int LocalAccept(int listener);
// Wakes a LocalAccept waiting on another thread; the descriptor is still closed by its owner.
void LocalStopListening(int listener);
// ECONNREFUSED when nobody listens there any more, ENOENT when there is no such name. The
// timeout (milliseconds, 0 for none) also bounds every later send and receive.
int LocalConnect(int folder, const std::string& name, int timeoutMs);
void LocalSetTimeout(int socket, int timeoutMs);
// The user and process at the other end, as the kernel recorded them when it connected or
// listened.
bool LocalPeerOf(int socket, LocalPeer& peer);
bool LocalSendAll(int socket, const void* data, size_t length);
// False on an end of the connection or a timeout before length bytes came.
bool LocalReceiveAll(int socket, void* data, size_t length);
// Whether the other end has closed the connection; never waits.
bool LocalHungUp(int socket);
void LocalClose(int socket);
