// One connection of the HTTP server once its request is read (by the server's reader): Run,
// on one of the server's connection threads, answers the request and closes the connection.
// Everything the client sent is taken as hostile. A command waits its turn for one of the
// MaxClients places, in order and for a bounded time, and runs under QueryLock; its page is
// rendered from the connection's own page data after leaving the lock, a static file's answer
// is built under StaticFileLock, and both are sent after leaving the lock and the command's
// place, so a client that reads slowly holds up nobody but itself.
#pragma once

#include "platform/charset/Charsets.h"
#include "platform/net/WinSock.h"
#include "platform/vcl/TCriticalSection.h"
#include "platform/vcl/TStringList.h"
#include "server/TDWP.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>

class SocketEscape;
class TTCPClient;

// The two steps of one command on the client's parameter lines and page data. BeforeLock
// (none: nothing to do) runs on the connection's thread before the command waits for a place
// and for QueryLock, for work that needs none of the commands' shared state, such as a
// sign-in's password digest, slow on purpose: 0 goes on, any other number is the error page
// answered at once. UnderLock carries the command out under QueryLock: 0, or the number of
// the error page to answer with.
struct TQueryDispatcher {
    std::function<int(TTCPClient& client)> BeforeLock;
    std::function<int(TTCPClient& client)> UnderLock;
    // The charset of the server's pages, which a form that does not name its own was sent in
    // (none: 1251).
    std::function<Charset()> PageCharset;
};

class TTCPClient {
public:
    // The listening thread lists it before a connection thread runs it. The socket is
    // blocking, with the server's timeout on every receive and send; peerAddress: the client's
    // IPv4 address as dotted text; request: the request text as read (lineCut: its request
    // line was cut at the reader's cap); commandWait: how long a command waits for a place
    // before error page 12.
    TTCPClient(SOCKET socket, TQueryDispatcher dispatcher, std::string peerAddress,
               std::string request, std::chrono::milliseconds commandWait, bool lineCut = false);
    ~TTCPClient();
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    // Answers and closes; the connection then leaves ClientList.
    // Serves the connection and closes it; false when the thread could not be given back its
    // own identity, so it must serve no other connection.
    bool Run();
    // Asked by the server's stop (under ClientListLock): a wait for a place ends at once.
    void Terminate() {
        terminated_ = true;
        turn_.notify_all();
    }
    bool Terminated() const { return terminated_; }

    void ProcessDBQuery();
    void ServeFile();
    void SendErrorPage(int number);
    // Every byte or -1; only the send lock is held while it writes.
    int Send(const char* bytes, int length);
    int Send(const std::string& text);
    void Lock() { sendLock_.Enter(); }
    void Unlock() { sendLock_.Leave(); }
    // Closes the connection; false as Run says.
    bool Close();

    // Asked by the server's stop: ends a wait of this connection at once.
    void ShutdownSocket();

    // Asked by the dispatcher under QueryLock, carried out after leaving it: a document answer
    // (the header, then as many bytes of the open file as it names, in pieces; the file is
    // closed afterwards; none: the header alone).
    void SendAfterLock(std::string header, HANDLE file, int64_t bytes);

    // Asked by the dispatcher during its command: whether the finished page will be dropped.
    bool Escaped() const;

    TStringList& Params() { return params_; }
    TDWPHash& PageData() { return pageData_; }
    const std::string& PeerAddress() const { return peerAddress_; }
    // The user whose password the step before the lock checked; empty when none was.
    std::string& SignedInUser() { return signedInUser_; }
    // The request was a POSTed form, the only kind that may carry a password.
    bool Posted() const { return posted_; }
    // The request line was longer than the server reads: its command holds only part of it.
    bool RequestLineCut() const { return lineCut_; }

private:
    void Serve();
    void RunCommand();
    bool TakePlace();
    // Under ClientListLock: wakes the first of the line when a place is free for it.
    static void WakeFirstWaiting();
    void LeaveAdmission();
    bool SendFileBytes(HANDLE file, int64_t bytes);

    SOCKET socket_;
    std::string request_;
    std::chrono::milliseconds commandWait_;
    TCriticalSection sendLock_;
    HANDLE token_ = nullptr;
    TStringList params_;
    TDWPHash pageData_;
    TQueryDispatcher dispatcher_;
    std::string laterHeader_;
    HANDLE laterFile_ = INVALID_HANDLE_VALUE;
    int64_t laterBytes_ = 0; // of laterFile_, as its header names them
    std::string peerAddress_;
    std::string signedInUser_;
    bool admitted_ = false;                // holds one of the MaxClients command places
    const SocketEscape* escape_ = nullptr; // while its command runs
    // Signalled when this client may be the first waiting while a place is free: only the
    // first of the line is woken, not the whole line.
    std::condition_variable turn_;
    bool posted_ = false;
    bool lineCut_ = false;
    std::atomic<bool> terminated_{false};
};
