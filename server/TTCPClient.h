// One connection of the HTTP server once its request is read (by the server's reader): Run,
// on one of the server's connection threads, answers the request and closes the connection.
// Everything the client sent is taken as hostile. A command takes one of the MaxClients
// places, or waits its turn for one in order and for a bounded time, holding no thread while
// it waits (Resume carries it on when its turn comes); an address has at most
// WaitingPerAddress commands waiting, and a command whose client has left is not run. A
// command runs under QueryLock; its page is rendered from the connection's own page data after
// leaving the lock, a static file's answer is built under StaticFileLock, and both are sent
// after leaving the lock and the command's place, so a client that reads slowly holds up
// nobody but itself.
#pragma once

#include "platform/charset/Charsets.h"
#include "platform/net/WinSock.h"
#include "platform/vcl/TCriticalSection.h"
#include "platform/vcl/TStringList.h"
#include "server/TDWP.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ConnectionThreads;
class LingeringConnections;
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
    // The language of the page a request was asked from, by its parameter lines (none when
    // they name no page): an error page shows that language's texts.
    std::function<std::string(const TStringList& params)> PageLanguage;
};

class TTCPClient : public std::enable_shared_from_this<TTCPClient> {
public:
    // The listening thread lists it before a connection thread runs it. The socket is
    // blocking, with the server's timeout on every receive and send; peerAddress: the client's
    // IPv4 address as dotted text; request: the request text as read (lineCut: its request
    // line was cut at the reader's cap); commandWait: how long a command waits for a place
    // before error page 12; threads: where a waiting command is carried on; lingering: where
    // the connection waits for the client's close once its answer is out. Made shared: a
    // waiting command is held by the line alone.
    TTCPClient(SOCKET socket, TQueryDispatcher dispatcher, std::string peerAddress,
               std::string request, std::chrono::milliseconds commandWait,
               ConnectionThreads& threads, LingeringConnections& lingering, bool lineCut = false);
    ~TTCPClient();
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    // Serves the connection and closes it, unless its command now waits for a place; false
    // when the thread could not be given back its own identity, so it must serve no other
    // connection.
    bool Run();
    // On a connection thread, for a command that waited: runs it when it was given a place,
    // else (its wait ran out) answers with error page 12; then closes. As Run returns.
    bool Resume();
    // Asked by the server's stop (under ClientListLock).
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    void ProcessDBQuery();
    void ServeFile();
    void SendErrorPage(int number);
    // The language of the page the request was asked from, while its parameter lines are kept.
    std::string RequestLanguage() const;
    // Every byte or -1; only the send lock is held while it writes.
    int Send(const char* bytes, int length);
    int Send(const std::string& text);
    void Lock() { sendLock_.Enter(); }
    void Unlock() { sendLock_.Leave(); }
    // Ends the connection: no more is sent, and it leaves ClientList for the reader, which
    // closes it once the client has closed its side (or drains and closes it here when the
    // reader has stopped).
    void Close();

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

    // Carries on, on connection threads, the waiting commands that were given a place or
    // whose wait ran out.
    static void ResumeOnThreads(const std::vector<std::shared_ptr<TTCPClient>>& clients);

private:
    enum class Place { Taken, Waiting, Refused };

    // Both true when the command now waits.
    bool Serve();
    bool RunCommand();
    Place TakePlace();
    void RunAdmitted();
    void LeaveAdmission();
    bool ClientHasLeft();
    bool SendFileBytes(HANDLE file, int64_t bytes);
    bool LeaveToReader();
    void Drain();

    SOCKET socket_;
    std::string request_;
    std::chrono::milliseconds commandWait_;
    ConnectionThreads& threads_;
    LingeringConnections& lingering_;
    TCriticalSection sendLock_;
    TStringList params_;
    TDWPHash pageData_;
    TQueryDispatcher dispatcher_;
    std::string laterHeader_;
    HANDLE laterFile_ = INVALID_HANDLE_VALUE;
    int64_t laterBytes_ = 0; // of laterFile_, as its header names them
    std::string peerAddress_;
    std::string signedInUser_;
    bool admitted_ = false; // holds one of the MaxClients command places (ClientListLock)
    const SocketEscape* escape_ = nullptr; // while its command runs
    bool posted_ = false;
    bool lineCut_ = false;
    std::atomic<bool> terminated_{false};
};
