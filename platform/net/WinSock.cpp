// Winsock over POSIX: the Winsock constants are taken before the system's socket headers
// come in, since those define the same names as macros.
#define KESTRO_WINSOCK_IMPLEMENTATION
#include "platform/net/WinSock.h"

namespace {
namespace ws {
constexpr int AfInet = winsock::AF_INET;
constexpr int SockStream = winsock::SOCK_STREAM;
// The values differ between the two sides: Winsock's SOL_SOCKET is 0xFFFF, while Linux commonly
// has 1. Once the socket headers are in, even winsock::SOL_SOCKET would have its last part
// replaced by the macro, so code further down compares with the ws:: copies and passes the plain
// names to the system.
constexpr int SolSocket = winsock::SOL_SOCKET;
constexpr int SoReuseAddr = winsock::SO_REUSEADDR;
constexpr int SoLinger = winsock::SO_LINGER;
constexpr int SoSndTimeo = winsock::SO_SNDTIMEO;
constexpr int SoRcvTimeo = winsock::SO_RCVTIMEO;
constexpr int SoError = winsock::SO_ERROR;
constexpr int SdReceive = winsock::SD_RECEIVE;
constexpr int SdSend = winsock::SD_SEND;
constexpr int SdBoth = winsock::SD_BOTH;
constexpr long FionRead = winsock::FIONREAD;
constexpr long FionBio = winsock::FIONBIO;
constexpr int MsgPeek = winsock::MSG_PEEK;
constexpr short PollRdNorm = winsock::POLLRDNORM;
constexpr short PollWrNorm = winsock::POLLWRNORM;
constexpr short PollErr = winsock::POLLERR;
// Winsock's and Linux's poll bits overlap with other meanings: Linux's POLLHUP is 0x0010, which is
// Winsock's POLLWRNORM. Bits passed through untranslated would report a hangup as room to write.
constexpr short PollHup = winsock::POLLHUP;
constexpr short PollNval = winsock::POLLNVAL;
constexpr long FdClose = winsock::FD_CLOSE;
} // namespace ws
} // namespace

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Successful WSAStartup calls not yet matched by a WSACleanup. At zero, socket and a new FD_CLOSE
// watch are refused; the other calls do not look at it.
std::atomic<int> users{0};

// Tells a timeout from a would-block for WsaError. A descriptor whose flags cannot be read counts
// as not blocking.
bool IsBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// Turns an errno value into a Winsock code. The descriptor matters only for EAGAIN: without one,
// as for a value read from SO_ERROR, EAGAIN becomes WSAEWOULDBLOCK. An errno with no case of its
// own becomes WSAEINVAL.
int WsaError(int err, int fd = -1) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return winsock::WSAEINTR;
    case EBADF:
    case ENOTSOCK:
        return winsock::WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return winsock::WSAEACCES;
    case EFAULT:
        return winsock::WSAEFAULT;
    case EMFILE:
    case ENFILE:
        return winsock::WSAEMFILE;
    case EAGAIN:
        // A blocking socket only stops waiting when its timeout ran out.
        return fd >= 0 && IsBlocking(fd) ? winsock::WSAETIMEDOUT : winsock::WSAEWOULDBLOCK;
    case ENOPROTOOPT:
        return winsock::WSAENOPROTOOPT;
    case EADDRINUSE:
        return winsock::WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return winsock::WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return winsock::WSAENETDOWN;
    case ECONNABORTED:
        return winsock::WSAECONNABORTED;
    case ECONNRESET:
    // Writing to a connection that is already gone gives EPIPE here, as send suppresses the
    // signal; callers see it as a reset connection.
    case EPIPE:
        return winsock::WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return winsock::WSAENOBUFS;
    case ENOTCONN:
        return winsock::WSAENOTCONN;
    case ETIMEDOUT:
        return winsock::WSAETIMEDOUT;
    case ECONNREFUSED:
        return winsock::WSAECONNREFUSED;
    default:
        return winsock::WSAEINVAL;
    }
}

// Must directly follow the failed system call, since another call in between could change errno.
// Calls that can run into a socket's timeout pass the descriptor, so that WsaError can tell
// WSAETIMEDOUT from WSAEWOULDBLOCK.
int Fail(int fd = -1) {
    SetLastError(static_cast<DWORD>(WsaError(errno, fd)));
    return winsock::SOCKET_ERROR;
}

// For failures found here, without errno. SOCKET_ERROR and INVALID_SOCKET are both -1, so
// functions that give a SOCKET can return this result as well.
int FailWith(int wsaError) {
    SetLastError(static_cast<DWORD>(wsaError));
    return winsock::SOCKET_ERROR;
}

// False for a null name, a length below the size of sockaddr_in or a family other than AF_INET;
// bind and connect report each of these as WSAEFAULT.
bool ToPosix(const winsock::sockaddr* name, int length, ::sockaddr_in& address) {
    if (!name || length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return false;
    winsock::sockaddr_in in{};
    // Copied rather than cast, so the caller's buffer needs no particular alignment or type.
    std::memcpy(&in, name, sizeof in);
    if (in.sin_family != ws::AfInet)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    // Port and address are in network order on both sides and are copied without swapping.
    address.sin_port = in.sin_port;
    address.sin_addr.s_addr = in.sin_addr.s_addr;
    return true;
}

// The address is optional for the caller: with a null pointer or a buffer that is too short
// nothing is written, the length stays as it was, and accept and getsockname still succeed.
void FromPosix(const ::sockaddr_in& address, winsock::sockaddr* name, int* length) {
    if (!name || !length || *length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return;
    winsock::sockaddr_in in{};
    in.sin_family = static_cast<short>(ws::AfInet);
    in.sin_port = address.sin_port;
    in.sin_addr.s_addr = address.sin_addr.s_addr;
    std::memcpy(name, &in, sizeof in);
    *length = sizeof in;
}

// The FD_CLOSE watches of every socket, served by one thread over one epoll set while
// Winsock has users: a command's watch costs two epoll calls, not a thread of its own.
struct CloseWatch {
    HWND Window = nullptr;
    UINT Message = 0;
    uint32_t Serial = 0; // a socket number is reused once closed: this tells the watches apart
};

// What an epoll event carries: the socket and its watch's serial.
uint64_t EventData(int fd, uint32_t serial) {
    // Socket 7 with serial 3 gives 0x0000000300000007. The cast to 32 unsigned bits keeps a
    // negative descriptor from spreading its sign into the serial's half.
    return (uint64_t{serial} << 32) | static_cast<uint32_t>(fd);
}

// Lock order matters here: the map, the descriptors and the posting state change under lock_, but
// the message is posted and the thread is joined without it, because the window procedure or the
// watcher may need the lock itself.
class CloseWatcher {
public:
    // Gives 0 or a WSA code and leaves the last error to the caller. The socket must have no watch
    // yet, since epoll refuses a descriptor that is already in the set; WSAAsyncSelect removes the
    // old one first.
    int Add(int fd, HWND window, UINT message) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!Started() && !Start())
            return winsock::WSAENOBUFS;
        if (++serial_ == 0) // 0 is the wake's
            ++serial_;
        epoll_event event{};
        // EPOLLRDHUP reports that the peer has closed its sending side; epoll adds EPOLLERR and
        // EPOLLHUP unasked. Incoming data is not asked for, so it does not wake the watcher. The
        // watch is level-triggered: a peer that closed before this call is still reported.
        event.events = EPOLLRDHUP;
        event.data.u64 = EventData(fd, serial_);
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
            return WsaError(errno, fd);
        // Stored after epoll has accepted the socket, but still under the lock. An event that
        // fires at once makes Post wait for the lock, and it then finds the entry.
        watches_[fd] = {window, message, serial_};
        return 0;
    }

    // Once it returns, no message of the watch is posted any more: one being posted by the
    // watcher is waited for, unless this is the watcher's own thread, inside that post.
    void Remove(int fd) {
        std::unique_lock<std::mutex> guard(lock_);
        // The entry is already gone when Post took it or Stop cleared the map, and then there is
        // nothing to take out of the set.
        if (watches_.erase(fd) == 1)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        // Waiting on the watcher's own thread would never end, since that thread is the one that
        // clears posting_. The wait releases the lock, which the watcher needs for that.
        if (postingThread_ != std::this_thread::get_id())
            posted_.wait(guard, [&] { return posting_ != fd; });
    }

    // With the last Winsock user: the watches go and the thread ends, closing its set.
    void Stop() {
        std::thread watcher;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!Started())
                return;
            // The count makes the eventfd readable, which wakes epoll_wait in Run. The thread
            // closes both descriptors itself, from its own copies, so the members can be reset
            // right away and a later Add starts a new set and thread.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
            watcher = std::move(watcher_);
            epoll_ = wake_ = -1;
            // Events the old thread has already fetched find no entry in Post. serial_ is not
            // reset, so they do not match the watches of a later start either.
            watches_.clear();
        }
        // Asked from a window procedure that the watcher runs, the thread ends after its post.
        if (watcher.get_id() == std::this_thread::get_id())
            watcher.detach();
        else
            watcher.join();
    }

private:
    bool Started() const { return epoll_ >= 0; }

    // Called with the lock held. Either the set, the wake and the thread all exist afterwards, or
    // what was opened is closed again and both members are -1, so the next Add tries afresh.
    bool Start() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = EventData(wake_, 0);
        if (epoll_ >= 0 && wake_ >= 0 && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) == 0) {
            try {
                // The descriptors are captured by value because Stop sets the members to -1 while
                // the thread still uses them.
                watcher_ = std::thread([this, epoll = epoll_, wake = wake_] {
                    Run(epoll, wake);
                    ::close(epoll);
                    ::close(wake);
                });
                return true;
            } catch (const std::system_error&) {
                // No thread: no watch either.
            }
        }
        if (epoll_ >= 0)
            ::close(epoll_);
        if (wake_ >= 0)
            ::close(wake_);
        epoll_ = wake_ = -1;
        return false;
    }

    // Takes up to 16 events at a time; further ready sockets come with the next wait. The wake
    // ends the loop even when other events of the batch are left, as Stop has dropped their
    // watches by then.
    void Run(int epoll, int wake) {
        epoll_event events[16];
        for (;;) {
            const int ready = ::epoll_wait(epoll, events, 16, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return;
            for (int i = 0; i < ready; ++i) {
                const auto fd = static_cast<int>(static_cast<uint32_t>(events[i].data.u64));
                const auto serial = static_cast<uint32_t>(events[i].data.u64 >> 32);
                // Read, not only seen: what Stop did before its write then comes before the
                // closes that follow here (as ThreadSanitizer sees it too).
                if (serial == 0 && fd == wake) {
                    uint64_t count = 0;
                    [[maybe_unused]] const ssize_t got = ::read(wake, &count, sizeof count);
                    return;
                }
                Post(fd, serial, events[i].events);
            }
        }
    }

    // Each watch posts once: it is over before its message goes. An event of a socket whose
    // watch went, and whose number a new socket's watch took meanwhile, posts nothing.
    void Post(int fd, uint32_t serial, uint32_t events) {
        CloseWatch watch;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto found = watches_.find(fd);
            if (found == watches_.end() || found->second.Serial != serial)
                return;
            watch = found->second;
            watches_.erase(found);
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            // Set under the same lock as the erase, so Remove sees either the watch or the post in
            // progress, with no gap between them in which it could return too early.
            posting_ = fd;
            postingThread_ = std::this_thread::get_id();
        }
        // A reset shows as EPOLLERR; reading SO_ERROR would take the error from the connection.
        const int error = (events & EPOLLERR) ? winsock::WSAECONNRESET : 0;
        // The error goes in the high word and the event in the low one: a reset gives 10054 << 16
        // | 0x20 = 0x27460020, which WSAGETSELECTERROR and WSAGETSELECTEVENT take apart again. An
        // orderly close gives 0x20.
        const LPARAM lParam = static_cast<LPARAM>((static_cast<uint32_t>(error) << 16) |
                                                  static_cast<uint32_t>(ws::FdClose));
        // Sent without the lock: a window procedure run inside this call may close the socket or
        // end its watch, and Remove would otherwise block on a mutex its own thread holds.
        PostMessageA(watch.Window, watch.Message, static_cast<WPARAM>(fd), lParam);
        {
            std::lock_guard<std::mutex> guard(lock_);
            posting_ = -1;
            postingThread_ = {};
        }
        // Wakes a Remove that waits for this post to finish.
        posted_.notify_all();
    }

    // Guards the members below. posted_ is waited on with it.
    std::mutex lock_;
    std::condition_variable posted_;
    int epoll_ = -1;
    int wake_ = -1;
    // Serial of the newest watch; it goes on counting across Stop and Start.
    uint32_t serial_ = 0;
    int posting_ = -1; // the socket whose message the watcher is posting, and its thread
    // Between posts this is the default id, which matches no running thread.
    std::thread::id postingThread_;
    std::thread watcher_;
    std::map<int, CloseWatch> watches_;
};

// Never destroyed: a socket may still be closed by the destructor of another static.
CloseWatcher& Watcher() {
    static auto* watcher = new CloseWatcher;
    return *watcher;
}

::timeval Timeval(DWORD milliseconds) {
    ::timeval value{};
    // 1500 ms becomes 1 s and 500000 µs. 0 gives a zero timeval, which the system takes as no
    // timeout, just as Winsock does.
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return value;
}

} // namespace

// Failure comes back as the return value and does not touch the last error.
int winsock::WSAStartup(WORD versionRequested, WSADATA* data) {
    // The major version is in the low byte: 0x0101 is 1.1 and 0x0202 is 2.2.
    const BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
    const BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    // A request above 2.2 is answered with 2.2, for example 3.0; anything from 1.1 up to 2.2 is
    // granted as asked.
    const WORD offered =
        (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    if (data) {
        *data = WSADATA{};
        data->wVersion = offered;
        data->wHighVersion = MAKEWORD(2, 2);
        std::strcpy(data->szDescription, "POSIX sockets");
        std::strcpy(data->szSystemStatus, "Running");
        data->iMaxSockets = 0xFFFF;
    }
    ++users;
    return 0;
}

int winsock::WSACleanup() {
    int now = users.load();
    // A failed exchange reloads now, so the loop needs no body. The count does not drop below
    // zero, and afterwards now holds the value before the decrement: 1 marks the last user, 0 a
    // cleanup without a start.
    while (now > 0 && !users.compare_exchange_weak(now, now - 1)) {
    }
    if (now == 1)
        Watcher().Stop();
    return now > 0 ? 0 : FailWith(WSANOTINITIALISED);
}

int winsock::WSAGetLastError() {
    // Fail and FailWith store their code in the thread's general last error, so it has to be read
    // before another call sets that.
    return static_cast<int>(GetLastError());
}

winsock::SOCKET winsock::socket(int af, int type, int protocol) {
    if (users.load() <= 0)
        return FailWith(WSANOTINITIALISED);
    // TCP over IPv4 is the one kind of socket made; protocol 0 stands for TCP.
    if (af != ws::AfInet || type != ws::SockStream || (protocol != 0 && protocol != IPPROTO_TCP))
        return FailWith(WSAEINVAL);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd >= 0 ? fd : Fail();
}

int winsock::bind(SOCKET s, const sockaddr* name, int nameLength) {
    ::sockaddr_in address;
    if (!ToPosix(name, nameLength, address))
        return FailWith(WSAEFAULT);
    return ::bind(s, reinterpret_cast<const ::sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                         : Fail();
}

int winsock::listen(SOCKET s, int backlog) {
    // The system takes at most its own largest backlog (somaxconn) whatever is asked.
    return ::listen(s, backlog < 0 ? SOMAXCONN : backlog) == 0 ? 0 : Fail();
}

winsock::SOCKET winsock::accept(SOCKET s, sockaddr* address, int* addressLength) {
    ::sockaddr_in peer{};
    ::socklen_t length = sizeof peer;
    for (;;) {
        // The close-on-exec flag is given in the call itself, so a child program started by
        // another thread meanwhile cannot inherit the socket. Linux does not hand down the
        // listener's non-blocking mode.
        const int fd = ::accept4(s, reinterpret_cast<::sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            FromPosix(peer, address, addressLength);
            return fd;
        }
        if (errno != EINTR)
            return Fail(s);
    }
}

int winsock::connect(SOCKET s, const sockaddr* name, int nameLength) {
    ::sockaddr_in address;
    if (!ToPosix(name, nameLength, address))
        return FailWith(WSAEFAULT);
    // Not repeated after EINTR, unlike accept, recv and send: an interrupted connect goes on in
    // the background, and a second call would not resume the wait.
    return ::connect(s, reinterpret_cast<const ::sockaddr*>(&address), sizeof address) == 0
               ? 0
               : Fail(s);
}

int winsock::getsockname(SOCKET s, sockaddr* name, int* nameLength) {
    ::sockaddr_in address{};
    ::socklen_t length = sizeof address;
    if (::getsockname(s, reinterpret_cast<::sockaddr*>(&address), &length) != 0)
        return Fail();
    FromPosix(address, name, nameLength);
    return 0;
}

// Gives the number of bytes read, which may be fewer than asked; 0 for a non-zero length means the
// peer has closed its side. MSG_PEEK is the one flag passed on.
int winsock::recv(SOCKET s, char* buffer, int length, int flags) {
    // A negative length would turn into a huge size in the cast below.
    if (length < 0)
        return FailWith(WSAEINVAL);
    const int posixFlags = (flags & ws::MsgPeek) ? MSG_PEEK : 0;
    for (;;) {
        const ssize_t n = ::recv(s, buffer, static_cast<size_t>(length), posixFlags);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return Fail(s);
    }
}

// May send only part of the buffer, so the caller has to go on from the count returned.
int winsock::send(SOCKET s, const char* buffer, int length, int /*flags*/) {
    if (length < 0)
        return FailWith(WSAEINVAL);
    for (;;) {
        const ssize_t n = ::send(s, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return Fail(s);
    }
}

int winsock::shutdown(SOCKET s, int how) {
    const int posixHow = how == ws::SdReceive ? SHUT_RD
                         : how == ws::SdSend  ? SHUT_WR
                         : how == ws::SdBoth  ? SHUT_RDWR
                                              : -1;
    if (posixHow < 0)
        return FailWith(WSAEINVAL);
    return ::shutdown(s, posixHow) == 0 ? 0 : Fail();
}

int winsock::closesocket(SOCKET s) {
    // Before the close, while the number still belongs to this socket: afterwards the system may
    // give it to a new one, whose watch this would then remove.
    Watcher().Remove(s);
    return ::close(s) == 0 ? 0 : Fail();
}

// An option that is not listed here, or a value shorter than its type, ends in WSAENOPROTOOPT.
// Values are copied out, as the char pointer promises no alignment.
int winsock::setsockopt(SOCKET s, int level, int name, const char* value, int length) {
    if (level != ws::SolSocket || !value)
        return FailWith(level != ws::SolSocket ? WSAENOPROTOOPT : WSAEFAULT);
    int result = -1;
    if (name == ws::SoReuseAddr && length >= static_cast<int>(sizeof(int))) {
        int on = 0;
        std::memcpy(&on, value, sizeof on);
        on = on != 0;
        result = ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    } else if (name == ws::SoLinger && length >= static_cast<int>(sizeof(winsock::linger))) {
        winsock::linger given{};
        std::memcpy(&given, value, sizeof given);
        // Winsock's linger holds two shorts and the system's two ints, so the caller's bytes
        // cannot be passed on directly. Both count in seconds.
        const ::linger posix{given.l_onoff != 0, given.l_linger};
        result = ::setsockopt(s, SOL_SOCKET, SO_LINGER, &posix, sizeof posix);
    } else if ((name == ws::SoRcvTimeo || name == ws::SoSndTimeo) &&
               length >= static_cast<int>(sizeof(DWORD))) {
        DWORD milliseconds = 0;
        std::memcpy(&milliseconds, value, sizeof milliseconds);
        const ::timeval timeout = Timeval(milliseconds);
        result = ::setsockopt(s, SOL_SOCKET, name == ws::SoRcvTimeo ? SO_RCVTIMEO : SO_SNDTIMEO,
                              &timeout, sizeof timeout);
    } else {
        return FailWith(WSAENOPROTOOPT);
    }
    return result == 0 ? 0 : Fail();
}

int winsock::getsockopt(SOCKET s, int level, int name, char* value, int* length) {
    if (level != ws::SolSocket || name != ws::SoError)
        return FailWith(WSAENOPROTOOPT);
    if (!value || !length || *length < static_cast<int>(sizeof(int)))
        return FailWith(WSAEFAULT);
    int error = 0;
    ::socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so a second call gives 0 unless a new error has come up.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return Fail();
    const int wsaError = WsaError(error);
    std::memcpy(value, &wsaError, sizeof wsaError);
    *length = sizeof wsaError;
    return 0;
}

int winsock::ioctlsocket(SOCKET s, long command, u_long* argument) {
    if (!argument)
        return FailWith(WSAEFAULT);
    if (command == ws::FionRead) {
        int waiting = 0;
        if (::ioctl(s, FIONREAD, &waiting) != 0)
            return Fail();
        *argument = static_cast<u_long>(waiting < 0 ? 0 : waiting);
        return 0;
    }
    if (command == ws::FionBio) {
        const int flags = ::fcntl(s, F_GETFL);
        if (flags < 0)
            return Fail();
        // The other status flags are kept. IsBlocking reads this same flag later to decide what
        // EAGAIN means.
        const int wanted = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        return ::fcntl(s, F_SETFL, wanted) == 0 ? 0 : Fail();
    }
    return FailWith(WSAEINVAL);
}

int winsock::WSAPoll(WSAPOLLFD* sockets, unsigned long count, int timeout) {
    if (!sockets && count > 0)
        return FailWith(WSAEFAULT);
    // A count of zero is allowed, even with a null array; the call then just waits for the
    // timeout.
    std::unique_ptr<::pollfd[]> polled(new ::pollfd[count ? count : 1]);
    for (unsigned long i = 0; i < count; ++i) {
        short events = 0;
        if (sockets[i].events & ws::PollRdNorm)
            events |= POLLIN;
        if (sockets[i].events & ws::PollWrNorm)
            events |= POLLOUT;
        // A negative descriptor is skipped by poll and comes back with no events.
        polled[i] = {sockets[i].fd, events, 0};
    }
    int ready = -1;
    do
        ready = ::poll(polled.get(), count, timeout);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return Fail();
    for (unsigned long i = 0; i < count; ++i) {
        const short got = polled[i].revents;
        short revents = 0;
        if (got & POLLIN)
            revents |= ws::PollRdNorm;
        if (got & POLLOUT)
            revents |= ws::PollWrNorm;
        // Error, hangup and invalid descriptor are reported without having been asked for.
        if (got & POLLERR)
            revents |= ws::PollErr;
        if (got & POLLHUP)
            revents |= ws::PollHup;
        if (got & POLLNVAL)
            revents |= ws::PollNval;
        sockets[i].revents = revents;
    }
    return ready;
}

int winsock::WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
    if (events != 0 && events != ws::FdClose)
        return FailWith(WSAEINVAL);
    // Comes before the other checks: a socket has at most one watch, so a new request replaces the
    // old one, and a call that fails further down has still ended it. Ending a watch needs neither
    // a window nor a running Winsock.
    Watcher().Remove(s);
    if (events == 0)
        return 0;
    if (!window)
        return FailWith(WSAEINVAL);
    if (users.load() <= 0)
        return FailWith(WSANOTINITIALISED);
    const int error = Watcher().Add(s, window, message);
    return error == 0 ? 0 : FailWith(error);
}
