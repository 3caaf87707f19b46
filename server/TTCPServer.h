// The HTTP search server's listening thread: it binds the port on 127.0.0.1 alone in the local
// mode and on every interface in the network mode, accepts connections and reads every
// request itself, all connections at once over one wait, so a
// connection that sends nothing, or a byte now and then, costs a descriptor and a few bytes
// but no thread; a request read whole goes to a connection thread (ConnectionThreads: an idle
// one, or a new one when none is idle); once its answer is out, the reader waits for the
// client's close (LingeringConnections), so the thread is free at once. A head has
// HeadTimeout to come, the whole request the timeout. At MaxConnections live connections the
// oldest still sending its head is closed to make room, never the new one; an address past its
// ConnectionsPerAddress gets error page 12 at once, with no thread. A failed start
// never throws: it leaves NotListening 1 and the language text of the failure in ErrorText.
// Suspend holds the accepting (connections wait in the system's backlog) until Resume.
#pragma once

#include "platform/net/SocketReadySet.h"
#include "platform/net/WinSock.h"
#include "platform/vcl/TThread.h"
#include "server/ConnectionThreads.h"
#include "server/LingeringConnections.h"
#include "server/TRequestReader.h"
#include "server/TTCPClient.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

struct TTCPServerLimits {
    // How long a connection has to send its request head (at most the timeout); 0: 10 s.
    std::chrono::milliseconds HeadTimeout{10000};
    // How long a command waits, in order, for one of the places of commands admitted at once
    // before it gets error page 12; 0: 5 s.
    std::chrono::milliseconds CommandWait{5000};
    // Connections live at once: those still sending and those being answered.
    int MaxConnections = 4096;
    // Of one client address: connections live at once, and commands waiting for a place;
    // past either the address gets error page 12 at once.
    int ConnectionsPerAddress = 64;
    int WaitingPerAddress = 8;
};

class TTCPServer : public TThread {
public:
    // Who can reach the server: this computer only, or the network (the links then name the
    // host by which the others reach it).
    enum class Mode { Local, Network };

    // Port 0 takes a free port, which Port and ServerHostPort then give. timeout: seconds of
    // every receive and send of a connection (the option MaxTimeout); 0 or less is 120.
    TTCPServer(const std::string& host, const std::string& templatesDir, int timeout,
               int maxClients, uint16_t port, TQueryDispatcher dispatcher, Mode mode = Mode::Local,
               const TTCPServerLimits& limits = {});
    // Stops, when Stop was not called.
    ~TTCPServer() override;

    // Ends the listening thread and every connection thread, waiting for a running command
    // to finish; frees the port for the next start. Once only; later calls do nothing.
    void Stop();

    int NotListening = 1;
    std::string ErrorText;
    // The socket error (WSAGetLastError) of a bind or listen that failed, so that the
    // control centre can tell why; 0 otherwise.
    int ErrorCode = 0;
    std::string Host;
    uint16_t Port = 0;

protected:
    void Execute() override;

private:
    // A connection still sending its request.
    struct Reading {
        SOCKET Socket = INVALID_SOCKET;
        std::string Address;
        std::chrono::steady_clock::time_point HeadDeadline;
        std::chrono::steady_clock::time_point Deadline;
        TRequestReader Request;
    };
    using ReadingList = std::list<Reading>;

    bool Listen(Mode mode);
    void WatchListener(std::chrono::steady_clock::time_point now);
    void AcceptWaiting(std::chrono::steady_clock::time_point now);
    bool RoomForOneMore();
    bool CloseOldestReading();
    void ReadFrom(SOCKET s);
    void Settle(ReadingList::iterator reading);
    void ExpireReading(std::chrono::steady_clock::time_point now);
    void HandOver(ReadingList::iterator reading);
    void ExpireWaiting(std::chrono::steady_clock::time_point now);
    void AnswerUnreadable(ReadingList::iterator reading);
    // Error page n, sent without waiting, then closed.
    static void AnswerAtOnce(SOCKET s, int number);
    // Closes a connection still sending: it leaves its address's count.
    void Drop(ReadingList::iterator reading);
    static void LeaveAddress(const std::string& address);
    void Forget(ReadingList::iterator reading);

    WSADATA wsaData_{};
    bool winsockStarted_ = false;
    SOCKET listenSocket_ = INVALID_SOCKET;
    SOCKET lastAccepted_ = INVALID_SOCKET;
    sockaddr_in listenAddress_{};
    sockaddr_in peerAddress_{};
    int timeoutMs_ = 120000;
    std::chrono::steady_clock::duration headTime_;
    std::chrono::milliseconds commandWait_;
    int maxConnections_;
    TQueryDispatcher dispatcher_;
    HWND escapeWindow_ = nullptr;
    bool stopped_ = false;

    ConnectionThreads threads_;
    // Owned by the listening thread.
    SocketReadySet ready_;
    LingeringConnections lingering_{ready_};
    ReadingList reading_; // in the order accepted, the oldest first
    std::unordered_map<SOCKET, ReadingList::iterator> readingBySocket_;
    bool watchingListener_ = false;
    std::chrono::steady_clock::time_point acceptAgainAt_;
    std::chrono::milliseconds acceptBackOff_{0};
    std::chrono::steady_clock::time_point nextExpiry_;
};
