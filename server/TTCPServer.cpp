/*
 * Accepts connections and reads their requests on one thread, with non-blocking sockets and a
 * deadline on each request. The constructor opens the listening socket and starts that thread,
 * whose loop in Execute moves a connection from the backlog into reading_ and feeds it until its
 * request is whole or unreadable. A whole request goes over to a TTCPClient on a connection
 * thread, an unreadable one is answered from here. ClientListLock guards the counts and lists
 * shared with the connection threads, while reading_ belongs to the loop. Stop ends the loop
 * first, then the connections, then the threads and Winsock.
 */
#include "server/TTCPServer.h"

#include "core/LanguageTexts.h"
#include "kernel/KyAppLog.h"
#include "server/ErrorPages.h"
#include "server/ServerAnswers.h"
#include "server/ServerGlobals.h"
#include "server/SocketEscape.h"
#include "server/TDWP.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// How long one wait for ready sockets lasts at most, so the pause and stop flags and the
// deadlines are looked at again; and how the accepting backs off after a failed accept.
constexpr int PollMs = 100;
constexpr std::chrono::milliseconds FirstBackOff{10};
constexpr std::chrono::milliseconds LastBackOff{1000};
// Connections taken from the backlog per wake, so reading the others goes on meanwhile.
constexpr int AcceptsPerWake = 64;
// What a client still sends after an error page is read and dropped, up to so much.
constexpr int DrainBytes = 64 * 1024;

std::string AddressText(const sockaddr_in& address) {
    const uint32_t value = ntohl(address.sin_addr.s_addr);
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

void OnSocketClose(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MYWM_SOCKETCLOSE)
        SocketEscape::OnSocketClose(wParam, lParam);
}

} // namespace

// A limit of zero or less falls back to 10 s for the head and 5 s for the command wait. When
// Listen fails, the constructor returns early with ErrorText set, and neither the window nor the
// loop is started.
TTCPServer::TTCPServer(const std::string& host, const std::string& templatesDir, int timeout,
                       int maxClients, uint16_t port, TQueryDispatcher dispatcher, Mode mode,
                       const TTCPServerLimits& limits)
    : Host(host), Port(port),
      headTime_(limits.HeadTimeout.count() > 0 ? limits.HeadTimeout
                                               : std::chrono::milliseconds(10000)),
      commandWait_(limits.CommandWait.count() > 0 ? limits.CommandWait
                                                  : std::chrono::milliseconds(5000)),
      maxConnections_(std::max(1, limits.MaxConnections)), dispatcher_(std::move(dispatcher)) {
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        MaxClients = maxClients;
        ActiveClients = 0;
        ConnectionsPerAddress = std::max(1, limits.ConnectionsPerAddress);
        WaitingPerAddress = std::max(0, limits.WaitingPerAddress);
    }
    // Seconds become milliseconds: 30 gives 30000, zero or less gives 120000. The cap of one day,
    // 86400000 ms, keeps the product within an int.
    timeoutMs_ = (timeout > 0 ? std::min(timeout, 86400) : 120) * 1000;
    // The head may not outlast the whole request: with a timeout of 5 s, the default head time of
    // 10 s shrinks to 5 s.
    headTime_ = std::min<std::chrono::steady_clock::duration>(
        headTime_, std::chrono::milliseconds(timeoutMs_));
    commandWait_ = std::min<std::chrono::milliseconds>(commandWait_, std::chrono::hours(24));
    // With port 0 the real port is not known yet; Listen writes this text again once the system
    // has chosen one.
    ServerHostPort = Host + ":" + std::to_string(Port);
    TemplatesDir = templatesDir;
    while (!TemplatesDir.empty() && (TemplatesDir.back() == '\\' || TemplatesDir.back() == '/'))
        TemplatesDir.pop_back();
    if (!Listen(mode))
        return;
    // Made before the loop starts, because a command falls back on this window when there is no
    // main window.
    escapeWindow_ = CreateMessageWindow(OnSocketClose);
    ServerEscapeWindow = escapeWindow_;
    NotListening = 0;
    // Comes last: the loop reads the listening socket, the limits and the timeouts without a lock,
    // so they must be complete before it runs.
    Resume();
}

TTCPServer::~TTCPServer() {
    Stop();
}

// On failure ErrorText holds the reason, and ErrorCode too for bind and listen. Winsock stays
// started even then; winsockStarted_ tells Stop to clean it up.
bool TTCPServer::Listen(Mode mode) {
    if (WSAStartup(MAKEWORD(1, 1), &wsaData_) != 0) {
        ErrorText = GetLangString("QKY_MSG_UnableLoadWinsock");
        return false;
    }
    winsockStarted_ = true;
    // A ready_ that is not valid is reported like a socket that could not be created, since the
    // loop cannot work without it.
    listenSocket_ = ready_.Valid() ? socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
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
    // Mended: the local mode is not reachable from another computer at all.
    listenAddress_.sin_addr.s_addr = htonl(mode == Mode::Local ? INADDR_LOOPBACK : INADDR_ANY);
    if (bind(listenSocket_, reinterpret_cast<const sockaddr*>(&listenAddress_),
             sizeof listenAddress_) != 0) {
        ErrorText = GetLangString("QKY_MSG_UnableBindServerSocket");
        // Read before closesocket, which may replace the thread's last error.
        ErrorCode = WSAGetLastError();
        closesocket(listenSocket_);
        listenSocket_ = INVALID_SOCKET;
        return false;
    }
    // Accepting never waits: the one thread also reads every connection.
    u_long nonBlocking = 1;
    if (listen(listenSocket_, SOMAXCONN) != 0 ||
        ioctlsocket(listenSocket_, FIONBIO, &nonBlocking) != 0) {
        ErrorText = GetLangString("QKY_MSG_FailedToListenSocket");
        ErrorCode = WSAGetLastError();
        closesocket(listenSocket_);
        listenSocket_ = INVALID_SOCKET;
        return false;
    }
    // Port 0 lets the system choose a free port, so the chosen one is read back for Port and for
    // the host text.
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
    std::vector<SOCKET> ready;
    while (listenSocket_ != INVALID_SOCKET && !Terminated()) {
        // Asked again each round, so a resumed server, a freed place or the end of a back-off
        // takes effect after one wait, at most about 100 ms later.
        WatchListener(std::chrono::steady_clock::now());
        ready_.Wait(ready, PollMs);
        const auto now = std::chrono::steady_clock::now();
        for (const SOCKET s : ready) {
            if (Terminated())
                break;
            if (s == listenSocket_) {
                // A pause asked during the wait holds the backlog already.
                if (!Suspended())
                    AcceptWaiting(now);
            } else {
                // Looked up again by its socket: an accept earlier in this round may have dropped
                // this connection to make room.
                ReadFrom(s);
            }
        }
        ExpireReading(now);
    }
    // Requests still being read at the stop are closed unanswered and give back their address's
    // place. Those already handed over are left to Stop.
    while (!reading_.empty())
        Drop(reading_.begin());
    lingering_.CloseAll();
}

// At the cap the listener is still watched while a request is being read, because that one can be
// dropped for a newcomer. If all places are held by running or lingering connections, newcomers
// stay in the backlog.
void TTCPServer::WatchListener(std::chrono::steady_clock::time_point now) {
    const bool wanted =
        !Suspended() && now >= acceptAgainAt_ && (!reading_.empty() || RoomForOneMore());
    if (wanted == watchingListener_)
        return;
    // Keeps the result of Add, so a failed one is tried again on the next round.
    if (wanted)
        watchingListener_ = ready_.Add(listenSocket_);
    else {
        ready_.Remove(listenSocket_);
        watchingListener_ = false;
    }
}

// A connection passes from reading_ to ClientList and then perhaps to lingering_. That last move
// is made under the same lock, so it is not counted twice or missed here.
bool TTCPServer::RoomForOneMore() {
    std::lock_guard<std::mutex> guard(ClientListLock);
    return ClientList.size() + reading_.size() + lingering_.Count() <
           static_cast<size_t>(maxConnections_);
}

// New connections join at the back, so the first match is the oldest. One whose head is unfinished
// goes first; if there is none, the oldest of the rest goes. False means nothing was being read.
bool TTCPServer::CloseOldestReading() {
    auto oldest = std::find_if(reading_.begin(), reading_.end(), [](const Reading& reading) {
        return reading.Request.Current() == TRequestReader::State::Head;
    });
    if (oldest == reading_.end())
        oldest = reading_.begin();
    if (oldest == reading_.end())
        return false;
    Drop(oldest);
    return true;
}

void TTCPServer::AcceptWaiting(std::chrono::steady_clock::time_point now) {
    for (int i = 0; i < AcceptsPerWake; ++i) {
        // At the cap with none still sending, the backlog holds the new ones until a place
        // frees.
        const bool room = RoomForOneMore();
        if (!room && reading_.empty())
            return;
        // Set anew for each accept, which overwrites it with the length of the address it
        // returned.
        int length = sizeof peerAddress_;
        const SOCKET accepted =
            accept(listenSocket_, reinterpret_cast<sockaddr*>(&peerAddress_), &length);
        if (accepted == INVALID_SOCKET) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                return;
            // Out of descriptors: one still sending gives its own up; else wait a while.
            if ((error == WSAEMFILE || error == WSAENOBUFS) && CloseOldestReading())
                continue;
            // From 0 the doubling is raised to 10 ms, then goes 20, 40 and on to 640; 1280 is cut
            // to 1000. A successful accept sets it back to 0.
            acceptBackOff_ = std::clamp(acceptBackOff_ * 2, FirstBackOff, LastBackOff);
            acceptAgainAt_ = now + acceptBackOff_;
            return;
        }
        acceptBackOff_ = std::chrono::milliseconds{0};
        lastAccepted_ = accepted;
        // At the cap the oldest connection still sending makes room: a new one is never
        // turned away for one that sends nothing.
        if (!room)
            CloseOldestReading();
        // These timeouts matter once HandOver makes the socket blocking; while the request is
        // read, the deadlines below bound it instead.
        const DWORD timeoutMs = static_cast<DWORD>(timeoutMs_);
        setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                   sizeof timeoutMs);
        setsockopt(accepted, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                   sizeof timeoutMs);
        u_long nonBlocking = 1;
        if (ioctlsocket(accepted, FIONBIO, &nonBlocking) != 0) {
            closesocket(accepted);
            continue;
        }
        std::string address = AddressText(peerAddress_);
        bool taken = false;
        {
            std::lock_guard<std::mutex> guard(ClientListLock);
            // From here on, each way a connection ends must give this place back once:
            // LeaveAddress in this file, or the client's own closing after the hand-over.
            taken = TakeAddressConnection(address);
        }
        // Mended: one address could hold every connection. Over its cap it gets the cap's
        // page at once, from here, with no thread.
        if (!taken) {
            AnswerAtOnce(accepted, 12);
            continue;
        }
        if (!ready_.Add(accepted)) {
            closesocket(accepted);
            LeaveAddress(address);
            continue;
        }
        Reading reading;
        reading.Socket = accepted;
        reading.Address = std::move(address);
        // Both deadlines count from the accept and are not moved by arriving bytes, so a client
        // sending one byte now and then gains no time.
        reading.HeadDeadline = now + headTime_;
        reading.Deadline = now + std::chrono::milliseconds(timeoutMs_);
        reading_.push_back(std::move(reading));
        // The map keeps iterators into reading_, so the container must leave them valid when other
        // entries are added or erased.
        readingBySocket_[accepted] = std::prev(reading_.end());
    }
}

// Reads until the request wants no more, the socket has nothing ready, or the stream ends. In the
// second case the state is unchanged, Settle does nothing and the connection waits for its next
// turn.
void TTCPServer::ReadFrom(SOCKET s) {
    const auto found = readingBySocket_.find(s);
    if (found == readingBySocket_.end()) {
        lingering_.ReadFrom(s);
        return;
    }
    const ReadingList::iterator reading = found->second;
    TRequestReader& request = reading->Request;
    char buffer[TRequestReader::HeadBytes];
    for (int wanted = request.Wanted(); wanted > 0; wanted = request.Wanted()) {
        const int got = recv(s, buffer, std::min<int>(wanted, sizeof buffer), 0);
        if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
            break;
        if (got <= 0) {
            request.End(); // closed or failed
            break;
        }
        request.Add(buffer, got);
    }
    Settle(reading);
}

// A whole or unreadable request is erased from reading_ here, so callers must not use the iterator
// or the request afterwards.
void TTCPServer::Settle(ReadingList::iterator reading) {
    const TRequestReader& request = reading->Request;
    if (request.Current() == TRequestReader::State::Whole)
        HandOver(reading);
    else if (request.Current() == TRequestReader::State::Unreadable)
        AnswerUnreadable(reading);
}

void TTCPServer::ExpireReading(std::chrono::steady_clock::time_point now) {
    // The loop can wake far more often than every 100 ms under load; this keeps the walk through
    // all requests to that pace.
    if (now < nextExpiry_)
        return;
    nextExpiry_ = now + std::chrono::milliseconds(PollMs);
    ExpireWaiting(now);
    lingering_.Expire(now);
    for (auto reading = reading_.begin(); reading != reading_.end();) {
        // Taken first, because Settle may erase the current entry.
        const auto next = std::next(reading);
        TRequestReader& request = reading->Request;
        // A head still unended is cut off by its own deadline even when the whole request's
        // runs out at the same moment.
        const bool head = request.Current() == TRequestReader::State::Head;
        if (head && now >= reading->HeadDeadline) {
            request.EndHead();
            Settle(reading);
        } else if (now >= reading->Deadline) {
            request.End();
            Settle(reading);
        }
        reading = next;
    }
}

// The socket turns blocking again, as TTCPClient expects. The address's counted place is not given
// back but passes to the client along with the socket.
void TTCPServer::HandOver(ReadingList::iterator reading) {
    const SOCKET s = reading->Socket;
    ready_.Remove(s);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    const auto client = std::make_shared<TTCPClient>(
        s, dispatcher_, reading->Address, reading->Request.Text(), commandWait_, threads_,
        lingering_, reading->Request.RequestLineCut());
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        // ClientList holds plain pointers; the shared pointer in the thread's task keeps the
        // client alive. It is listed before the task runs, because Close looks for it there to
        // give back the address's place.
        ClientList.push_back(client.get());
    }
    Forget(reading);
    if (!threads_.Run([client] { return client->Run(); })) {
        // No thread could be made: this connection goes, the server goes on.
        {
            std::lock_guard<std::mutex> guard(ClientListLock);
            ClientList.erase(std::remove(ClientList.begin(), ClientList.end(), client.get()),
                             ClientList.end());
            LeaveAddressConnection(client->PeerAddress());
            ClientListChanged.notify_all();
        }
        closesocket(s);
    }
}

// A command leaves the line under the lock, either here or when it gets a place, so it cannot do
// both. Those taken here have no place, and so Resume answers them with error page 12.
void TTCPServer::ExpireWaiting(std::chrono::steady_clock::time_point now) {
    std::vector<std::shared_ptr<TTCPClient>> expired;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        // All wait as long: the first of the line runs out first.
        while (!WaitingClients.empty() && WaitingClients.front().Deadline <= now) {
            --AddressHolds[WaitingClients.front().Client->PeerAddress()].Waiting;
            expired.push_back(std::move(WaitingClients.front().Client));
            WaitingClients.pop_front();
        }
    }
    // Called after the lock is released: when no thread can be had, it closes the client, which
    // takes ClientListLock again, and a std::mutex cannot be locked twice by one thread.
    TTCPClient::ResumeOnThreads(expired);
}

void TTCPServer::AnswerUnreadable(ReadingList::iterator reading) {
    const SOCKET s = reading->Socket;
    // Copied, since Forget destroys the entry while the address is still needed to give its place
    // back.
    const std::string address = reading->Address;
    Forget(reading);
    AnswerAtOnce(s, 1);
    LeaveAddress(address);
}

// Needs a non-blocking socket, as it runs on the loop's thread, and closes it. The address's place
// is left to the caller, because a connection over its cap has none.
void TTCPServer::AnswerAtOnce(SOCKET s, int number) {
    TDWPHash pageData(ServerHostPort);
    const std::string answer = ErrorPageAnswer(number, RenderErrorPage(number, pageData, {}));
    // Never waits: what does not fit the socket's buffer now is not sent.
    send(s, answer.data(), static_cast<int>(answer.size()), 0);
    // Ends the sending side, then reads what has already arrived: closing with unread bytes would
    // reset the connection and could cost the client the answer. The reading stops once nothing is
    // ready.
    shutdown(s, SD_SEND);
    char buffer[TRequestReader::HeadBytes];
    int drained = 0;
    for (int got = 0; drained < DrainBytes && (got = recv(s, buffer, sizeof buffer, 0)) > 0;)
        drained += got;
    closesocket(s);
}

void TTCPServer::Drop(ReadingList::iterator reading) {
    closesocket(reading->Socket);
    LeaveAddress(reading->Address);
    Forget(reading);
}

// For callers that do not hold ClientListLock; with it held, this would deadlock.
void TTCPServer::LeaveAddress(const std::string& address) {
    std::lock_guard<std::mutex> guard(ClientListLock);
    LeaveAddressConnection(address);
}

void TTCPServer::Forget(ReadingList::iterator reading) {
    // The map entry goes first, as its key is read from the list entry erased next.
    readingBySocket_.erase(reading->Socket);
    reading_.erase(reading);
}

void TTCPServer::Stop() {
    // Makes a second call do nothing, such as the destructor's after an explicit Stop.
    if (stopped_)
        return;
    stopped_ = true;
    Terminate();
    // Once the loop has ended, HandOver can add no more clients, so ClientList can only shrink
    // from here.
    WaitFor();
    if (listenSocket_ != INVALID_SOCKET) {
        closesocket(listenSocket_);
        listenSocket_ = INVALID_SOCKET;
    }
    std::vector<std::shared_ptr<TTCPClient>> waiting;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        for (TTCPClient* client : ClientList) {
            // Set under the lock that TakePlace also holds when it checks the flag, so no command
            // can join the line after this pass. The shutdown wakes a thread blocked in a send or
            // receive.
            client->Terminate();
            client->ShutdownSocket();
        }
        for (WaitingCommand& command : WaitingClients) {
            --AddressHolds[command.Client->PeerAddress()].Waiting;
            // Moved out because Close takes ClientListLock itself and must run after this block
            // has released it.
            waiting.push_back(std::move(command.Client));
        }
        WaitingClients.clear();
    }
    // Commands waiting for a place leave at once, unanswered.
    for (const std::shared_ptr<TTCPClient>& client : waiting)
        client->Close();
    waiting.clear();
    {
        std::unique_lock<std::mutex> guard(ClientListLock);
        // A running command finishes its query first; its connection then sees the
        // closed socket and leaves.
        bool logged = false;
        // Waits without a limit, since the threads still use this server's state; the log gets one
        // line after the first 10 s. The lock is free during the wait, so clients can take
        // themselves off the list.
        while (!ClientListChanged.wait_for(guard, std::chrono::seconds(10),
                                           [] { return ClientList.empty(); })) {
            if (!logged)
                WriteAppLog("HTTP server: waiting for " + std::to_string(ClientList.size()) +
                            " connection threads to end");
            logged = true;
        }
    }
    threads_.Stop();
    // Destroyed after the threads have stopped, because a running command may still be using the
    // window. The global is cleared only if it still names this one.
    if (escapeWindow_) {
        DestroyMessageWindow(escapeWindow_);
        if (ServerEscapeWindow == escapeWindow_)
            ServerEscapeWindow = nullptr;
        escapeWindow_ = nullptr;
    }
    if (winsockStarted_) {
        // Balances the one successful WSAStartup, and comes after the connections have ended,
        // since their sockets need Winsock.
        WSACleanup();
        winsockStarted_ = false;
    }
}
