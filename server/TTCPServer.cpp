#include "server/TTCPServer.h"

#include "core/LanguageTexts.h"
#include "kernel/KyAppLog.h"
#include "server/ServerGlobals.h"

#include <algorithm>
#include <chrono>

namespace {

// How long the accept loop waits for a connection before it looks at its pause and stop
// flags again, and how it backs off after a failed accept (descriptors exhausted, ...).
constexpr int PollMs = 100;
constexpr int FirstBackOffMs = 10;
constexpr int LastBackOffMs = 1000;

void OnSocketClose(UINT message, WPARAM, LPARAM lParam) {
    if (message == MYWM_SOCKETCLOSE && WSAGETSELECTERROR(lParam) != 0)
        SocketEscape = 1;
}

} // namespace

TTCPServer::TTCPServer(const std::string& host, const std::string& templatesDir, int timeout,
                       int maxClients, uint16_t port, TQueryDispatcher dispatcher)
    : Host(host), Port(port), dispatcher_(std::move(dispatcher)) {
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        MaxClients = maxClients;
        ActiveClients = 0;
    }
    timeoutMs_ = (timeout > 0 ? std::min(timeout, 86400) : 120) * 1000;
    ServerHostPort = Host + ":" + std::to_string(Port);
    TemplatesDir = templatesDir;
    while (!TemplatesDir.empty() && (TemplatesDir.back() == '\\' || TemplatesDir.back() == '/'))
        TemplatesDir.pop_back();
    if (!Listen())
        return;
    escapeWindow_ = CreateMessageWindow(OnSocketClose);
    ServerEscapeWindow = escapeWindow_;
    NotListening = 0;
    Resume();
}

TTCPServer::~TTCPServer() {
    Stop();
}

bool TTCPServer::Listen() {
    if (WSAStartup(MAKEWORD(1, 1), &wsaData_) != 0) {
        ErrorText = GetLangString("QKY_MSG_UnableLoadWinsock");
        return false;
    }
    winsockStarted_ = true;
    listenSocket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listenSocket_ == INVALID_SOCKET) {
        ErrorText = GetLangString("QKY_MSG_UnableCreateSocket");
        return false;
    }
    const linger off{0, 0};
    setsockopt(listenSocket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off),
               sizeof off);
    // A restart binds at once, while connections of the last run are still closing.
    const int on = 1;
    setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
               sizeof on);
    listenAddress_ = sockaddr_in{};
    listenAddress_.sin_family = AF_INET;
    listenAddress_.sin_port = htons(Port);
    listenAddress_.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listenSocket_, reinterpret_cast<const sockaddr*>(&listenAddress_),
             sizeof listenAddress_) != 0) {
        ErrorText = GetLangString("QKY_MSG_UnableBindServerSocket");
        closesocket(listenSocket_);
        listenSocket_ = INVALID_SOCKET;
        return false;
    }
    if (listen(listenSocket_, SOMAXCONN) != 0) {
        ErrorText = GetLangString("QKY_MSG_FailedToListenSocket");
        closesocket(listenSocket_);
        listenSocket_ = INVALID_SOCKET;
        return false;
    }
    if (Port == 0) {
        sockaddr_in bound{};
        int length = sizeof bound;
        if (getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            Port = ntohs(bound.sin_port);
        ServerHostPort = Host + ":" + std::to_string(Port);
    }
    return true;
}

void TTCPServer::Execute() {
    int backOffMs = FirstBackOffMs;
    while (listenSocket_ != INVALID_SOCKET && WaitWhileSuspended()) {
        WSAPOLLFD polled{listenSocket_, POLLRDNORM, 0};
        const int ready = WSAPoll(&polled, 1, PollMs);
        if (ready == 0 || Terminated() || Suspended())
            continue;
        int length = sizeof peerAddress_;
        const SOCKET accepted =
            ready > 0 ? accept(listenSocket_, reinterpret_cast<sockaddr*>(&peerAddress_), &length)
                      : INVALID_SOCKET;
        if (accepted == INVALID_SOCKET) {
            if (!WaitUnlessTerminated(std::chrono::milliseconds(backOffMs)))
                break;
            backOffMs = std::min(backOffMs * 2, LastBackOffMs);
            continue;
        }
        backOffMs = FirstBackOffMs;
        lastAccepted_ = accepted;
        Admit(accepted);
    }
}

void TTCPServer::Admit(SOCKET accepted) {
    const DWORD timeoutMs = static_cast<DWORD>(timeoutMs_);
    setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    setsockopt(accepted, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    TTCPClient* client = nullptr;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        if (static_cast<int>(ClientList.size()) < MaxLiveConnections) {
            client = new TTCPClient(accepted, dispatcher_, timeoutMs_);
            ClientList.push_back(client);
        }
    }
    if (client)
        client->Resume();
    else
        closesocket(accepted);
}

void TTCPServer::Stop() {
    if (stopped_)
        return;
    stopped_ = true;
    Terminate();
    if (listenSocket_ != INVALID_SOCKET)
        shutdown(listenSocket_, SD_BOTH);
    WaitFor();
    if (listenSocket_ != INVALID_SOCKET) {
        closesocket(listenSocket_);
        listenSocket_ = INVALID_SOCKET;
    }
    {
        std::unique_lock<std::mutex> guard(ClientListLock);
        for (TTCPClient* client : ClientList) {
            client->Terminate();
            client->ShutdownSocket();
        }
        // A running command finishes its query first; its connection then sees the
        // closed socket and leaves.
        bool logged = false;
        while (!ClientListChanged.wait_for(guard, std::chrono::seconds(10),
                                           [] { return ClientList.empty(); })) {
            if (!logged)
                WriteAppLog("HTTP server: waiting for " + std::to_string(ClientList.size()) +
                            " connection threads to end");
            logged = true;
        }
    }
    if (escapeWindow_) {
        DestroyMessageWindow(escapeWindow_);
        if (ServerEscapeWindow == escapeWindow_)
            ServerEscapeWindow = nullptr;
        escapeWindow_ = nullptr;
    }
    if (winsockStarted_) {
        WSACleanup();
        winsockStarted_ = false;
    }
}
