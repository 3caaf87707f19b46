#include "server/TTCPClient.h"

#include "kernel/KyAppLog.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinLogon.h"
#include "server/ConnectionThreads.h"
#include "server/ErrorPages.h"
#include "server/LingeringConnections.h"
#include "server/PageCharsets.h"
#include "server/ServerAnswers.h"
#include "server/ServerGlobals.h"
#include "server/ServiceAccount.h"
#include "server/SocketEscape.h"
#include "server/StaticFiles.h"
#include "server/THTTPParser.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int PieceBytes = 4096;
// The page data's line that names a command page's charset.
constexpr const char* kCharsetKey = "Base1.Block5.Params";

// The service user's identity on the calling thread for one part of a connection's work, which
// may go on later on another thread.
class ThreadIdentity {
public:
    ThreadIdentity() {
        const TServerAccount account = GetServerAccount();
        token_ = ImpersonateServiceUser(account.ServerDomain, account.ServerUser,
                                        account.ServerPassword);
    }
    ~ThreadIdentity() { GiveBack(); }
    ThreadIdentity(const ThreadIdentity&) = delete;
    ThreadIdentity& operator=(const ThreadIdentity&) = delete;

    // False when the thread could not be given back its own identity: it must serve no other
    // connection then.
    bool GiveBack() {
        if (!token_)
            return ownIdentity_;
        ownIdentity_ = RevertToSelf() != FALSE;
        if (!ownIdentity_)
            WriteAppLog("A connection thread could not give back the service user's identity "
                        "and ends");
        CloseHandle(token_);
        token_ = nullptr;
        return ownIdentity_;
    }

private:
    HANDLE token_ = nullptr;
    bool ownIdentity_ = true;
};

} // namespace

TTCPClient::TTCPClient(SOCKET socket, TQueryDispatcher dispatcher, std::string peerAddress,
                       std::string request, std::chrono::milliseconds commandWait,
                       ConnectionThreads& threads, LingeringConnections& lingering, bool lineCut)
    : socket_(socket), request_(std::move(request)), commandWait_(commandWait), threads_(threads),
      lingering_(lingering), pageData_(ServerHostPort), dispatcher_(std::move(dispatcher)),
      peerAddress_(std::move(peerAddress)), lineCut_(lineCut) {}

TTCPClient::~TTCPClient() {
    if (laterFile_ != INVALID_HANDLE_VALUE)
        CloseHandle(laterFile_);
}

bool TTCPClient::Run() {
    ThreadIdentity identity;
    bool waiting = false;
    try {
        waiting = Serve();
    } catch (...) {
        // Nothing more is sent; the connection still closes below.
    }
    // A waiting command belongs to the line now: nothing of it is touched here any more.
    if (!waiting)
        Close();
    return identity.GiveBack();
}

bool TTCPClient::Resume() {
    ThreadIdentity identity;
    try {
        if (admitted_)
            RunAdmitted();
        else if (!Terminated())
            SendErrorPage(12);
    } catch (...) {
        // As in Run.
    }
    Close();
    return identity.GiveBack();
}

bool TTCPClient::Serve() {
    if (Terminated() || socket_ == INVALID_SOCKET)
        return false;
    THTTPParser parser;
    const int kind = parser.ParseRequest(request_, params_,
                                         dispatcher_.PageCharset ? dispatcher_.PageCharset()
                                                                 : Charset::Windows1251);
    posted_ = parser.Kind == THTTPParser::KindPostForm;
    if (kind == THTTPParser::ResultCommand)
        return RunCommand();
    if (kind == THTTPParser::ResultFile)
        ServeFile();
    else
        SendErrorPage(3);
    return false;
}

bool TTCPClient::RunCommand() {
    if (ClientHasLeft())
        return false;
    const int refused = dispatcher_.BeforeLock ? dispatcher_.BeforeLock(*this) : 0;
    if (refused != 0) {
        SendErrorPage(refused);
        return false;
    }
    switch (TakePlace()) {
    case Place::Waiting:
        return true;
    case Place::Refused:
        // A stop ends the command too; its socket is already shut down.
        if (!Terminated())
            SendErrorPage(12);
        return false;
    case Place::Taken:
        break;
    }
    RunAdmitted();
    return false;
}

TTCPClient::Place TTCPClient::TakePlace() {
    std::lock_guard<std::mutex> guard(ClientListLock);
    if (Terminated())
        return Place::Refused;
    if (WaitingClients.empty() && ActiveClients < MaxClients) {
        ++ActiveClients;
        admitted_ = true;
        return Place::Taken;
    }
    // Mended: one address filled the line, each waiting command on a thread of its own.
    AddressHold& hold = AddressHolds[peerAddress_];
    if (hold.Waiting >= WaitingPerAddress)
        return Place::Refused;
    ++hold.Waiting;
    WaitingClients.push_back({shared_from_this(), std::chrono::steady_clock::now() + commandWait_});
    return Place::Waiting;
}

void TTCPClient::RunAdmitted() {
    struct Finished {
        TTCPClient& client;
        ~Finished() { client.LeaveAdmission(); }
    } finished{*this};
    // Mended: commands were carried out for clients that had long left.
    if (!ClientHasLeft())
        ProcessDBQuery();
}

void TTCPClient::LeaveAdmission() {
    std::vector<std::shared_ptr<TTCPClient>> admitted;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        if (!admitted_)
            return;
        --ActiveClients;
        admitted_ = false;
        // The first of the line take the places that are free, in the order they came.
        while (!WaitingClients.empty() && ActiveClients < MaxClients) {
            std::shared_ptr<TTCPClient> next = std::move(WaitingClients.front().Client);
            WaitingClients.pop_front();
            --AddressHolds[next->peerAddress_].Waiting;
            ++ActiveClients;
            next->admitted_ = true;
            admitted.push_back(std::move(next));
        }
    }
    ResumeOnThreads(admitted);
}

void TTCPClient::ResumeOnThreads(const std::vector<std::shared_ptr<TTCPClient>>& clients) {
    for (const std::shared_ptr<TTCPClient>& client : clients) {
        if (client->threads_.Run([client] { return client->Resume(); }))
            continue;
        // No thread, or the server stops: the command goes unanswered, its place to the next.
        client->LeaveAdmission();
        client->Close();
    }
}

bool TTCPClient::ClientHasLeft() {
    WSAPOLLFD polled{socket_, POLLRDNORM, 0};
    if (WSAPoll(&polled, 1, 0) != 1)
        return false;
    if (polled.revents & (POLLERR | POLLHUP))
        return true;
    // Readable: the end of the stream, or bytes after the request (still there).
    char byte = 0;
    return recv(socket_, &byte, 1, MSG_PEEK) <= 0;
}

void TTCPClient::ProcessDBQuery() {
    int errorPage = 0;
    std::string errorLanguage;
    bool render = false;
    bool failed = false;
    {
        std::lock_guard<TCriticalSection> query(QueryLock);
        SocketEscape escape(socket_, MainWindowHandle ? MainWindowHandle : ServerEscapeWindow);
        escape_ = &escape;
        try {
            const int result = dispatcher_.UnderLock ? dispatcher_.UnderLock(*this) : 3;
            if (result != 0) {
                errorPage = result;
                errorLanguage = RequestLanguage();
                params_.Clear();
                escape.Set();
            }
            render = !escape.IsSet() && pageData_.Lines().Count() > 0;
        } catch (...) {
            failed = true;
        }
        escape_ = nullptr;
    }
    // The page is made from this connection's page data and the templates alone, so the next
    // command need not wait for it.
    std::string answer;
    try {
        if (!failed && errorPage != 0) {
            answer =
                ErrorPageAnswer(errorPage, RenderErrorPage(errorPage, pageData_, errorLanguage));
        } else if (!failed && render) {
            std::string page;
            TDWP engine;
            if (engine.Process(pageData_.Lines(), TemplatesDir, page) == TDWP::TemplateMissing)
                page = RenderErrorPage(4, pageData_, RequestLanguage());
            else
                // Written in the charset its template declares from the page data.
                page = PageInCharset(
                    page, PageCharsetOrAnsi(TDWP::HashValue(pageData_.Lines(), kCharsetKey)));
            answer = PageAnswer(page);
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        answer.clear();
        SendAfterLock({}, INVALID_HANDLE_VALUE, 0);
    }
    // The answer is built: a client that reads it slowly keeps no other command waiting.
    LeaveAdmission();
    if (!answer.empty())
        Send(answer);
    if (!laterHeader_.empty() && Send(laterHeader_) >= 0 && laterFile_ != INVALID_HANDLE_VALUE)
        SendFileBytes(laterFile_, laterBytes_);
    if (laterFile_ != INVALID_HANDLE_VALUE) {
        CloseHandle(laterFile_);
        laterFile_ = INVALID_HANDLE_VALUE;
    }
}

bool TTCPClient::Escaped() const {
    return escape_ && escape_->IsSet();
}

void TTCPClient::SendAfterLock(std::string header, HANDLE file, int64_t bytes) {
    if (laterFile_ != INVALID_HANDLE_VALUE)
        CloseHandle(laterFile_);
    laterHeader_ = std::move(header);
    laterBytes_ = bytes;
    laterFile_ = file;
}

void TTCPClient::ServeFile() {
    std::string answer;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool missing = false;
    int64_t bytes = 0;
    {
        std::lock_guard<TCriticalSection> files(StaticFileLock);
        if (params_.Count() == 0)
            params_.Add("");
        if (params_.Strings(0).empty() || params_.Strings(0) == "/")
            params_.PutString(0, "index.htm");
        const std::string path = ResolveStaticFile(params_.Strings(0));
        if (path.empty()) {
            missing = true;
        } else if (IsStaticPage(path)) {
            std::string page;
            TDWP engine;
            if (engine.Process(pageData_.Lines(), path, page) == TDWP::TemplateMissing)
                page = RenderErrorPage(4, pageData_, {});
            answer = PageAnswer(page);
        } else {
            file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
            if (file != INVALID_HANDLE_VALUE && !GetFileSizeEx(file, &bytes)) {
                CloseHandle(file);
                file = INVALID_HANDLE_VALUE;
            }
            missing = file == INVALID_HANDLE_VALUE;
            if (!missing)
                answer = StaticFileHeader(path, bytes);
        }
    }
    // Rendered after leaving the lock, as every error page is.
    if (missing) {
        SendErrorPage(NotFoundPage);
        return;
    }
    if (Send(answer) >= 0 && file != INVALID_HANDLE_VALUE)
        SendFileBytes(file, bytes);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

bool TTCPClient::SendFileBytes(HANDLE file, int64_t bytes) {
    char buffer[PieceBytes];
    // A file that grew since its length was sent is cut there; one that shrank ends short,
    // and the closed connection tells the client so.
    for (int64_t left = bytes; left > 0;) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<int64_t>(left, sizeof buffer));
        if (!ReadFile(file, buffer, want, &got) || got == 0)
            return false;
        if (Send(buffer, static_cast<int>(got)) < 0)
            return false;
        left -= got;
    }
    return true;
}

std::string TTCPClient::RequestLanguage() const {
    return dispatcher_.PageLanguage ? dispatcher_.PageLanguage(params_) : std::string();
}

void TTCPClient::SendErrorPage(int number) {
    const std::string language = RequestLanguage();
    params_.Clear();
    Send(ErrorPageAnswer(number, RenderErrorPage(number, pageData_, language)));
}

int TTCPClient::Send(const char* bytes, int length) {
    std::lock_guard<TCriticalSection> guard(sendLock_);
    if (socket_ == INVALID_SOCKET)
        return -1;
    int sent = 0;
    while (sent < length) {
        const int n = send(socket_, bytes + sent, length - sent, 0);
        if (n <= 0)
            return -1;
        sent += n;
    }
    return sent;
}

int TTCPClient::Send(const std::string& text) {
    return Send(text.data(), static_cast<int>(text.size()));
}

bool TTCPClient::LeaveToReader() {
    u_long nonBlocking = 1;
    if (ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        // The socket and its place in the address's count go to the reader at once, so the
        // server's stop never shuts down a socket the reader may have closed.
        if (lingering_.Take(socket_, peerAddress_)) {
            socket_ = INVALID_SOCKET;
            ClientList.erase(std::remove(ClientList.begin(), ClientList.end(), this),
                             ClientList.end());
            ClientListChanged.notify_all();
            return true;
        }
    }
    nonBlocking = 0;
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    return false;
}

void TTCPClient::Drain() {
    constexpr auto drainTime = LingeringConnections::DrainTime;
    const DWORD drainMs = static_cast<DWORD>(drainTime.count());
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&drainMs),
               sizeof drainMs);
    // Bounded in bytes and in time as a whole: the receive timeout starts again with each
    // byte, so a client sending one now and then would otherwise hold the thread.
    const auto deadline = std::chrono::steady_clock::now() + drainTime;
    char buffer[PieceBytes];
    int drained = 0;
    int got = 0;
    while (drained < LingeringConnections::DrainBytes &&
           std::chrono::steady_clock::now() < deadline &&
           (got = recv(socket_, buffer, sizeof buffer, 0)) > 0)
        drained += got;
}

void TTCPClient::ShutdownSocket() {
    if (socket_ != INVALID_SOCKET)
        shutdown(socket_, SD_BOTH);
}

void TTCPClient::Close() {
    if (socket_ != INVALID_SOCKET) {
        // The answer goes out whole: no more is sent, and what the client still sends is
        // read, so closing does not reset the connection.
        shutdown(socket_, SD_SEND);
        if (LeaveToReader())
            return;
        Drain();
    }
    // Taken out under the client-list lock, the socket is no longer one the server's stop
    // shuts down, so it may close.
    SOCKET closing = INVALID_SOCKET;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        std::swap(closing, socket_);
    }
    if (closing != INVALID_SOCKET)
        closesocket(closing);
    // Signalled under the lock: once the server's stop sees the list empty, no connection
    // thread touches the server's state again.
    std::lock_guard<std::mutex> guard(ClientListLock);
    const auto listed = std::find(ClientList.begin(), ClientList.end(), this);
    if (listed != ClientList.end()) {
        ClientList.erase(listed);
        LeaveAddressConnection(peerAddress_);
    }
    ClientListChanged.notify_all();
}
