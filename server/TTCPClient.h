// One connection of the HTTP server: a thread that reads one request, answers it and closes
// the connection, then frees itself. Everything the client sends is taken as hostile: the
// head is read up to CR LF CR LF or 4096 bytes, a body up to 64 KiB, each wait bounded by the
// server's timeout. Answers are built under QueryLock or StaticFileLock and sent after leaving
// it, so a client that reads slowly holds up nobody but itself.
#pragma once

#include "platform/net/WinSock.h"
#include "platform/vcl/TCriticalSection.h"
#include "platform/vcl/TStringList.h"
#include "platform/vcl/TThread.h"
#include "server/TDWP.h"

#include <chrono>
#include <functional>
#include <string>

class TTCPClient;

// Carries out one command on the client's parameter lines and page data; 0, or the number
// of the error page to answer with.
using TQueryDispatcher = std::function<int(TTCPClient& client)>;

class TTCPClient : public TThread {
public:
    static constexpr int HeadBytes = 4096;
    static constexpr int MaxBodyBytes = 64 * 1024;

    // Created suspended: the listening thread lists it before it starts it. timeoutMs: the
    // socket's own receive and send timeout, which also bounds the whole of reading the
    // request, so a client sending a byte now and then cannot hold its connection for long.
    TTCPClient(SOCKET socket, TQueryDispatcher dispatcher, int timeoutMs);
    ~TTCPClient() override;

    // The head as the request text; bytes of body still due, 0 for a GET, -1 when the
    // request cannot be read (nothing came, no usable Content-Length, a body over the cap).
    int ReadHeader(std::string& request);
    // Appends the body; the bytes still due (0 or less), or -1 when the client failed.
    int ReadBody(std::string& request, int due);
    void ProcessDBQuery();
    void ServeFile();
    void SendErrorPage(int number);
    // Every byte or -1; only the send lock is held while it writes.
    int Send(const char* bytes, int length);
    int Send(const std::string& text);
    void Lock() { sendLock_.Enter(); }
    void Unlock() { sendLock_.Leave(); }
    void Close();

    // Asked by the server's stop: ends a wait of this connection at once.
    void ShutdownSocket();

    // Asked by the dispatcher under QueryLock, carried out after leaving it: a document answer
    // (the header, then the open file in pieces; the file is closed afterwards; none: the
    // header alone), and a wait before the answer (after a failed login).
    void SendAfterLock(std::string header, HANDLE file);
    void DelayAnswer(std::chrono::milliseconds delay) { answerDelay_ = delay; }

    TStringList& Params() { return params_; }
    TDWPHash& PageData() { return pageData_; }

protected:
    void Execute() override;

private:
    void Serve();
    void RunAdmittedCommand();
    void LeaveAdmission();
    bool SendFileBytes(HANDLE file);

    bool PastDeadline() const;

    SOCKET socket_;
    std::chrono::steady_clock::duration readTime_;
    std::chrono::steady_clock::time_point readDeadline_;
    TCriticalSection sendLock_;
    HANDLE token_ = nullptr;
    TStringList params_;
    TDWPHash pageData_;
    TQueryDispatcher dispatcher_;
    std::string laterHeader_;
    HANDLE laterFile_ = INVALID_HANDLE_VALUE;
    std::chrono::milliseconds answerDelay_{0};
    bool admitted_ = false; // holds one of the MaxClients command places
};
