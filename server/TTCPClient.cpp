#include "server/TTCPClient.h"

#include "platform/charset/Cp1251.h"
#include "platform/win/WinFileIO.h"
#include "server/ErrorPages.h"
#include "server/ServerAnswers.h"
#include "server/ServerGlobals.h"
#include "server/ServiceAccount.h"
#include "server/StaticFiles.h"
#include "server/THTTPParser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int PieceBytes = 4096;
// After the answer, what the client still sends is read and dropped for so long, so that
// closing with unread bytes does not reset the connection under the answer.
constexpr DWORD DrainMs = 1000;
constexpr int DrainBytes = 64 * 1024;

const char* const HeadEnd = "\r\n\r\n";

// The value of the first header line named so (any letter case); false when none.
bool HeaderValue(const std::string& request, const std::string& name, std::string& value) {
    size_t lineStart = request.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        size_t lineEnd = request.find("\r\n", lineStart);
        if (lineEnd == lineStart)
            return false; // the head ends here
        if (lineEnd == std::string::npos)
            lineEnd = request.size();
        const size_t colon = request.find(':', lineStart);
        if (colon < lineEnd &&
            AnsiSameText(std::string_view(request).substr(lineStart, colon - lineStart), name)) {
            value = request.substr(colon + 1, lineEnd - colon - 1);
            return true;
        }
        lineStart = lineEnd < request.size() ? lineEnd : std::string::npos;
    }
    return false;
}

// A decimal length with blanks around it; -1 when it is not one or is beyond the cap.
int ParseLength(const std::string& text, int cap) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return -1;
    long long value = 0;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
        if (value > cap)
            return -1;
    }
    return static_cast<int>(value);
}

} // namespace

TTCPClient::TTCPClient(SOCKET socket, TQueryDispatcher dispatcher, int timeoutMs)
    : socket_(socket), readTime_(std::chrono::milliseconds(timeoutMs)), pageData_(ServerHostPort),
      dispatcher_(std::move(dispatcher)) {
    FreeOnTerminate = true;
}

TTCPClient::~TTCPClient() {
    if (laterFile_ != INVALID_HANDLE_VALUE)
        CloseHandle(laterFile_);
}

void TTCPClient::Execute() {
    try {
        Serve();
    } catch (...) {
        // Nothing more is sent; the connection still closes below.
    }
    Close();
}

void TTCPClient::Serve() {
    const TServerAccount account = GetServerAccount();
    token_ =
        ImpersonateServiceUser(account.ServerDomain, account.ServerUser, account.ServerPassword);
    if (Terminated() || socket_ == INVALID_SOCKET)
        return;
    std::string request;
    const int due = ReadHeader(request);
    if (due < 0 || ReadBody(request, due) < 0) {
        SendErrorPage(1);
        return;
    }
    THTTPParser parser;
    const int kind = parser.ParseRequest(request, params_);
    if (kind == THTTPParser::ResultCommand)
        RunAdmittedCommand();
    else if (kind == THTTPParser::ResultFile)
        ServeFile();
    else
        SendErrorPage(3);
}

void TTCPClient::RunAdmittedCommand() {
    bool admitted = false;
    {
        std::lock_guard<std::mutex> guard(ClientListLock);
        if (ActiveClients < MaxClients) {
            ++ActiveClients;
            admitted = true;
        }
    }
    if (!admitted) {
        SendErrorPage(12);
        return;
    }
    admitted_ = true;
    struct Finished {
        TTCPClient& client;
        ~Finished() { client.LeaveAdmission(); }
    } finished{*this};
    ProcessDBQuery();
}

void TTCPClient::LeaveAdmission() {
    if (!admitted_)
        return;
    std::lock_guard<std::mutex> guard(ClientListLock);
    --ActiveClients;
    admitted_ = false;
}

bool TTCPClient::PastDeadline() const {
    return std::chrono::steady_clock::now() > readDeadline_;
}

int TTCPClient::ReadHeader(std::string& request) {
    request.clear();
    readDeadline_ = std::chrono::steady_clock::now() + readTime_;
    char buffer[HeadBytes];
    // Until the head is whole, the peer stops sending, or the timeout: what came is the head.
    while (static_cast<int>(request.size()) < HeadBytes &&
           request.find(HeadEnd) == std::string::npos && !PastDeadline()) {
        const int got = recv(socket_, buffer, HeadBytes - static_cast<int>(request.size()), 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
    }
    // The request text ends at its first zero byte.
    request.resize(std::strlen(request.c_str()));
    if (request.empty())
        return -1;
    if (request.compare(0, 3, "GET") == 0)
        return 0;
    std::string value;
    if (!HeaderValue(request, "Content-Length", value))
        return -1;
    const int length = ParseLength(value, MaxBodyBytes);
    if (length < 0)
        return -1;
    const size_t end = request.find(HeadEnd);
    const int received = end == std::string::npos ? 0 : static_cast<int>(request.size() - end - 4);
    // The 2 stand for the line break some browsers send after a form body.
    return length - received + 2;
}

int TTCPClient::ReadBody(std::string& request, int due) {
    char buffer[PieceBytes];
    while (due > 2) {
        if (PastDeadline())
            return -1;
        const int got = recv(socket_, buffer, std::min(due, PieceBytes), 0);
        if (got <= 0)
            return -1;
        request.append(buffer, strnlen(buffer, static_cast<size_t>(got)));
        due -= got;
    }
    if (due == 2) {
        u_long waiting = 0;
        if (ioctlsocket(socket_, FIONREAD, &waiting) != 0 || waiting == 0)
            request += "\r\n";
    }
    return due;
}

void TTCPClient::ProcessDBQuery() {
    std::string answer;
    {
        std::lock_guard<TCriticalSection> query(QueryLock);
        ResetQueryState();
        const HWND window = MainWindowHandle ? MainWindowHandle : ServerEscapeWindow;
        WSAAsyncSelect(socket_, window, MYWM_SOCKETCLOSE, FD_CLOSE);
        try {
            const int result = dispatcher_ ? dispatcher_(*this) : 3;
            if (result != 0) {
                answer = PageHeader + RenderErrorPage(result, pageData_);
                params_.Clear();
                SocketEscape = 1;
            }
            WSAAsyncSelect(socket_, window, 0, 0);
            if (SocketEscape == 0 && pageData_.Lines().Count() > 0) {
                std::string page;
                TDWP engine;
                if (engine.Process(pageData_.Lines(), TemplatesDir, page) == TDWP::TemplateMissing)
                    page = RenderErrorPage(4, pageData_);
                answer = PageHeader + page;
            }
        } catch (...) {
            WSAAsyncSelect(socket_, window, 0, 0);
            answer.clear();
            SendAfterLock({}, INVALID_HANDLE_VALUE);
        }
    }
    if (answerDelay_.count() > 0) {
        // A failed login waits outside the admission too, so a few of them cannot keep every
        // other command out.
        LeaveAdmission();
        std::this_thread::sleep_for(answerDelay_);
    }
    if (!answer.empty())
        Send(answer);
    if (!laterHeader_.empty() && Send(laterHeader_) >= 0 && laterFile_ != INVALID_HANDLE_VALUE)
        SendFileBytes(laterFile_);
    if (laterFile_ != INVALID_HANDLE_VALUE) {
        CloseHandle(laterFile_);
        laterFile_ = INVALID_HANDLE_VALUE;
    }
}

void TTCPClient::SendAfterLock(std::string header, HANDLE file) {
    if (laterFile_ != INVALID_HANDLE_VALUE)
        CloseHandle(laterFile_);
    laterHeader_ = std::move(header);
    laterFile_ = file;
}

void TTCPClient::ServeFile() {
    std::string answer;
    HANDLE file = INVALID_HANDLE_VALUE;
    {
        std::lock_guard<TCriticalSection> files(StaticFileLock);
        if (params_.Count() == 0)
            params_.Add("");
        if (params_.Strings(0).empty() || params_.Strings(0) == "/")
            params_.PutString(0, "index.htm");
        const std::string path = ResolveStaticFile(params_.Strings(0));
        if (path.empty()) {
            answer = FileNotFoundAnswer;
        } else if (IsStaticPage(path)) {
            std::string page;
            TDWP engine;
            if (engine.Process(pageData_.Lines(), path, page) == TDWP::TemplateMissing)
                page = RenderErrorPage(4, pageData_);
            answer = PageHeader + page;
        } else {
            file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
            answer = file == INVALID_HANDLE_VALUE ? FileNotFoundAnswer : StaticFileHeader(path);
        }
    }
    if (Send(answer) >= 0 && file != INVALID_HANDLE_VALUE)
        SendFileBytes(file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

bool TTCPClient::SendFileBytes(HANDLE file) {
    char buffer[PieceBytes];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got))
            return false;
        if (got == 0)
            return true;
        if (Send(buffer, static_cast<int>(got)) < 0)
            return false;
    }
}

void TTCPClient::SendErrorPage(int number) {
    params_.Clear();
    Send(PageHeader + RenderErrorPage(number, pageData_));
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

void TTCPClient::ShutdownSocket() {
    if (socket_ != INVALID_SOCKET)
        shutdown(socket_, SD_BOTH);
}

void TTCPClient::Close() {
    if (socket_ != INVALID_SOCKET) {
        // The answer goes out whole: no more is sent, and what the client still sends is
        // read, so closing does not reset the connection.
        shutdown(socket_, SD_SEND);
        const DWORD drainMs = DrainMs;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&drainMs),
                   sizeof drainMs);
        // Bounded in bytes and in time as a whole: the receive timeout starts again with each
        // byte, so a client sending one now and then would otherwise hold the thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DrainMs);
        char buffer[PieceBytes];
        int drained = 0;
        int got = 0;
        while (drained < DrainBytes && std::chrono::steady_clock::now() < deadline &&
               (got = recv(socket_, buffer, sizeof buffer, 0)) > 0)
            drained += got;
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
    if (token_) {
        CloseHandle(token_);
        token_ = nullptr;
    }
    // Signalled under the lock: once the server's stop sees the list empty, no connection
    // thread touches the server's state again.
    std::lock_guard<std::mutex> guard(ClientListLock);
    ClientList.erase(std::remove(ClientList.begin(), ClientList.end(), this), ClientList.end());
    ClientListChanged.notify_all();
}
