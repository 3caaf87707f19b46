// The HTTP search server's listening thread: it binds all interfaces at the port, accepts
// connections and gives each a connection thread. A failed start never throws: it leaves
// NotListening 1 and the language text of the failure in ErrorText. Suspend holds the accept
// loop (connections wait in the system's backlog) until Resume. At most MaxLiveConnections
// connections live at once; the excess is closed at once.
#pragma once

#include "platform/net/WinSock.h"
#include "platform/vcl/TThread.h"
#include "server/TTCPClient.h"

#include <cstdint>
#include <string>

class TTCPServer : public TThread {
public:
    static constexpr int MaxLiveConnections = 512;

    // Port 0 takes a free port, which Port and ServerHostPort then give. timeout: seconds of
    // every receive and send of a connection (the option MaxTimeout); 0 or less is 120.
    TTCPServer(const std::string& host, const std::string& templatesDir, int timeout,
               int maxClients, uint16_t port, TQueryDispatcher dispatcher);
    // Stops, when Stop was not called.
    ~TTCPServer() override;

    // Ends the listening thread and every connection thread, waiting for a running command
    // to finish; frees the port for the next start. Once only; later calls do nothing.
    void Stop();

    int NotListening = 1;
    std::string ErrorText;
    std::string Host;
    uint16_t Port = 0;

protected:
    void Execute() override;

private:
    bool Listen();
    void Admit(SOCKET accepted);

    WSADATA wsaData_{};
    bool winsockStarted_ = false;
    SOCKET listenSocket_ = INVALID_SOCKET;
    SOCKET lastAccepted_ = INVALID_SOCKET;
    sockaddr_in listenAddress_{};
    sockaddr_in peerAddress_{};
    int timeoutMs_ = 120000;
    TQueryDispatcher dispatcher_;
    HWND escapeWindow_ = nullptr;
    bool stopped_ = false;
};
