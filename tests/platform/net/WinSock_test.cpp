/*
 * Checks the Winsock calls against real TCP connections on the loopback address: startup counting,
 * transfer, timeouts, resets, polling and the close notices of WSAAsyncSelect. Most tests run in a
 * fixture that holds one startup for their length, while the two that count startups themselves
 * stand outside it. Pair builds the connection, and a test that closes an end early must set that
 * field to INVALID_SOCKET. Close notices reach a message window's callback, which hands them to
 * the waiting test through PostedClose. A watch is ended before its window is destroyed.
 */
#include "platform/net/WinSock.h"
#include "tests/support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Takes one startup before each test and gives it back afterwards. The cleanup must succeed, so a
// test body has to leave the count as it found it. A Pair local to the body is closed before
// TearDown runs.
class WinSockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
};

// Port 0 asks the system for a free port when the address is bound. Port and address are both
// stored in network byte order.
sockaddr_in Loopback(u_short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on a free loopback port, a client connected to it and the accepted end.
struct Pair {
    SOCKET Listener = INVALID_SOCKET;
    SOCKET Client = INVALID_SOCKET;
    SOCKET Server = INVALID_SOCKET;
    u_short Port = 0;

    // A failed bind, listen or connect returns early and leaves Server at INVALID_SOCKET. Tests
    // therefore check Server alone to know that the whole chain worked.
    Pair() {
        Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = Loopback(0);
        if (bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(Listener, SOMAXCONN) != 0)
            return;
        // The bind was to port 0, so the port the system chose has to be read back before a client
        // can connect to it.
        int length = sizeof address;
        getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
        Client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = Loopback(Port);
        // Connecting before accepting works on one thread because the listening socket's backlog
        // completes the connection without an accept call.
        if (connect(Client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return;
        Server = accept(Listener, nullptr, nullptr);
    }
    ~Pair() {
        for (SOCKET s : {Listener, Client, Server})
            if (s != INVALID_SOCKET)
                closesocket(s);
    }
};

// Carries notices from the window callback to the test thread. Events is guarded by Lock, and
// Arrived is signalled after each push.
struct PostedClose {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::vector<LPARAM> Events;

    LPARAM WaitFirst() {
        std::unique_lock<std::mutex> guard(Lock);
        // The condition is tested before sleeping, so a notice that came before this call is not
        // missed.
        Arrived.wait(guard, [this] { return !Events.empty(); });
        return Events.front();
    }
};

// Runs outside the fixture because it must begin with no startup held. The count goes 0, 1, 2,
// then 1, where a socket can still be made, then 0, where a further cleanup fails.
TEST(WinSockStartup, CountsItsUsersAndRefusesSocketsWithoutOne) {
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    // A refused version must not count as a user, or the two cleanups below would leave one behind
    // and the third would succeed.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST_F(WinSockTest, CarriesBytesBothWaysAndCountsWaitingOnes) {
    Pair pair;
    ASSERT_NE(pair.Server, INVALID_SOCKET);
    EXPECT_NE(pair.Port, 0);
    ASSERT_EQ(send(pair.Client, "hello", 5, 0), 5);
    char buffer[16] = {};
    // Peeking leaves the bytes queued, so the count below is still 5 and not 3, and the full read
    // still gets the whole word.
    ASSERT_EQ(recv(pair.Server, buffer, 2, MSG_PEEK), 2);
    u_long waiting = 0;
    ASSERT_EQ(ioctlsocket(pair.Server, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 5u);
    ASSERT_EQ(recv(pair.Server, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Ending the sending side makes the peer's next read return 0, the mark of an orderly end,
    // while the socket itself stays open.
    ASSERT_EQ(shutdown(pair.Client, SD_SEND), 0);
    EXPECT_EQ(recv(pair.Server, buffer, sizeof buffer, 0), 0);
}

TEST_F(WinSockTest, ReceiveTimesOutAfterItsMilliseconds) {
    Pair pair;
    ASSERT_NE(pair.Server, INVALID_SOCKET);
    // The option takes a DWORD of milliseconds here, not a timeval.
    const DWORD milliseconds = 50;
    ASSERT_EQ(setsockopt(pair.Server, SOL_SOCKET, SO_RCVTIMEO,
                         reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds),
              0);
    char buffer[4];
    EXPECT_EQ(recv(pair.Server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST_F(WinSockTest, SendingToAClosedPeerFailsWithoutASignal) {
    Pair pair;
    ASSERT_NE(pair.Server, INVALID_SOCKET);
    // Lingering switched on with a time of zero makes closesocket reset the connection instead of
    // ending it in order.
    const linger abortive{1, 0};
    setsockopt(pair.Client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
    closesocket(pair.Client);
    // Keeps the destructor from closing the same handle again, when its number may already belong
    // to another socket.
    pair.Client = INVALID_SOCKET;
    const std::string block(65536, 'x');
    int result = 0;
    // The first sends may succeed if the reset has not been noticed yet, so up to 50 blocks of 64
    // KiB are tried. Stopping at the first failure keeps its error code for the check below.
    for (int i = 0; i < 50 && result != SOCKET_ERROR; ++i)
        result = send(pair.Server, block.data(), static_cast<int>(block.size()), 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinSockTest, UnknownOptionsAndEventsAreRefused) {
    Pair pair;
    const int on = 1;
    EXPECT_EQ(
        setsockopt(pair.Server, IPPROTO_TCP, 1, reinterpret_cast<const char*>(&on), sizeof on),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    // A mask without FD_CLOSE is refused with WSAEINVAL even though the socket is connected. The
    // next call shows that the right mask is refused too when there is no window.
    EXPECT_EQ(WSAAsyncSelect(pair.Server, nullptr, 0x410, 0x01), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAAsyncSelect(pair.Server, nullptr, 0x410, FD_CLOSE), SOCKET_ERROR);
}

// Each case gets its own connection and window. An orderly close must carry error 0 and a reset
// WSAECONNRESET, both under the FD_CLOSE event.
TEST_F(WinSockTest, AsyncSelectPostsACloseWithItsError) {
    struct Case {
        const char* name;
        bool reset;
        int error;
    };
    for (const Case& c : {Case{"orderly close", false, 0}, Case{"reset", true, WSAECONNRESET}}) {
        Pair pair;
        ASSERT_NE(pair.Server, INVALID_SOCKET) << c.name;
        PostedClose posted;
        HWND window = CreateMessageWindow([&](UINT message, WPARAM wParam, LPARAM lParam) {
            EXPECT_EQ(message, 0x410u) << c.name;
            EXPECT_EQ(wParam, static_cast<WPARAM>(pair.Server)) << c.name;
            // The test thread may already be asleep in WaitFirst, which runs no message loop, so
            // the callback comes on another thread and needs the lock.
            std::lock_guard<std::mutex> guard(posted.Lock);
            posted.Events.push_back(lParam);
            posted.Arrived.notify_all();
        });
        ASSERT_EQ(WSAAsyncSelect(pair.Server, window, 0x410, FD_CLOSE), 0) << c.name;
        if (c.reset) {
            const linger abortive{1, 0};
            setsockopt(pair.Client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                       sizeof abortive);
        }
        closesocket(pair.Client);
        pair.Client = INVALID_SOCKET;
        const LPARAM event = posted.WaitFirst();
        EXPECT_EQ(WSAGETSELECTEVENT(event), FD_CLOSE) << c.name;
        EXPECT_EQ(WSAGETSELECTERROR(event), c.error) << c.name;
        // An event mask of 0 ends the watch. The callback refers to locals of this loop turn, so
        // the window is also destroyed before they go out of scope.
        EXPECT_EQ(WSAAsyncSelect(pair.Server, window, 0, 0), 0) << c.name;
        DestroyMessageWindow(window);
    }
}

TEST_F(WinSockTest, NoCloseIsPostedAfterTheWatchEnds) {
    Pair pair;
    ASSERT_NE(pair.Server, INVALID_SOCKET);
    int calls = 0;
    HWND window = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { ++calls; });
    ASSERT_EQ(WSAAsyncSelect(pair.Server, window, 0x410, FD_CLOSE), 0);
    ASSERT_EQ(WSAAsyncSelect(pair.Server, window, 0, 0), 0);
    closesocket(pair.Client);
    pair.Client = INVALID_SOCKET;
    // The socket stays blocking and readable by its owner while watched: the close reads as 0.
    char buffer[4];
    // A return of 0 proves that the close has reached the socket, so the count below is not read
    // too early.
    EXPECT_EQ(recv(pair.Server, buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(calls, 0);
    DestroyMessageWindow(window);
}

TEST_F(WinSockTest, OneWatcherThreadPostsTheCloseOfEverySocketOnce) {
    constexpr size_t kSockets = 40;
    std::vector<std::unique_ptr<Pair>> pairs;
    for (size_t i = 0; i < kSockets; ++i) {
        pairs.push_back(std::make_unique<Pair>());
        ASSERT_NE(pairs.back()->Server, INVALID_SOCKET) << i;
    }
    PostedClose posted;
    std::vector<WPARAM> sockets;
    HWND window = CreateMessageWindow([&](UINT message, WPARAM wParam, LPARAM lParam) {
        EXPECT_EQ(message, 0x410u);
        std::lock_guard<std::mutex> guard(posted.Lock);
        sockets.push_back(wParam);
        posted.Events.push_back(lParam);
        posted.Arrived.notify_all();
    });
    // Counted after the window is made, so that threads started for the window are not charged to
    // the watches.
    const size_t before = ProcessThreads();
    for (const auto& pair : pairs)
        ASSERT_EQ(WSAAsyncSelect(pair->Server, window, 0x410, FD_CLOSE), 0);
    // Forty watches may add one thread at most. It may also be none, if a watcher was already
    // running.
    EXPECT_LE(ProcessThreads(), before + 1);
    // Every other peer closes; the others' watches end unposted.
    for (size_t i = 0; i < kSockets; i += 2) {
        closesocket(pairs[i]->Client);
        pairs[i]->Client = INVALID_SOCKET;
    }
    {
        std::unique_lock<std::mutex> guard(posted.Lock);
        // Waits for 20 notices, one for each even index from 0 to 38.
        posted.Arrived.wait(guard, [&] { return posted.Events.size() >= kSockets / 2; });
    }
    // The odd watches must end before their peers close below, or those closes would be posted as
    // well.
    for (size_t i = 1; i < kSockets; i += 2)
        ASSERT_EQ(WSAAsyncSelect(pairs[i]->Server, window, 0, 0), 0);
    for (size_t i = 1; i < kSockets; i += 2) {
        closesocket(pairs[i]->Client);
        pairs[i]->Client = INVALID_SOCKET;
    }
    // Each close ends its watch: none posts twice, whatever the socket sees after.
    for (size_t i = 0; i < kSockets; i += 2)
        ASSERT_EQ(WSAAsyncSelect(pairs[i]->Server, window, 0, 0), 0);
    DestroyMessageWindow(window);
    std::vector<WPARAM> expected;
    for (size_t i = 0; i < kSockets; i += 2)
        expected.push_back(static_cast<WPARAM>(pairs[i]->Server));
    // Notices arrive in no fixed order, so both lists are sorted. A socket posted twice or a wrong
    // one would make them differ.
    std::sort(sockets.begin(), sockets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sockets, expected);
    for (const LPARAM event : posted.Events)
        EXPECT_EQ(WSAGETSELECTEVENT(event), FD_CLOSE);
}

// Holds its own startup instead of the fixture's, because the cleanup in the middle must be the
// last one.
TEST(WinSockStartup, NoWatchIsTakenWithoutAUserAndTheLastCleanupEndsThem) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    int calls = 0;
    HWND window = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { ++calls; });
    {
        Pair pair;
        ASSERT_NE(pair.Server, INVALID_SOCKET);
        ASSERT_EQ(WSAAsyncSelect(pair.Server, window, 0x410, FD_CLOSE), 0);
        EXPECT_EQ(WSACleanup(), 0);
        // The last user's cleanup ended the watch: the close posts nothing.
        closesocket(pair.Client);
        pair.Client = INVALID_SOCKET;
        char buffer[4];
        // The existing socket can still be read after the last cleanup, whereas a new watch on it
        // is refused below.
        EXPECT_EQ(recv(pair.Server, buffer, sizeof buffer, 0), 0);
        EXPECT_EQ(WSAAsyncSelect(pair.Server, window, 0x410, FD_CLOSE), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    }
    EXPECT_EQ(calls, 0);
    DestroyMessageWindow(window);
}

TEST_F(WinSockTest, PollTellsAWaitingConnectionFromNone) {
    Pair pair;
    ASSERT_NE(pair.Server, INVALID_SOCKET);
    WSAPOLLFD polled{pair.Listener, POLLRDNORM, 0};
    // The pair's own connection has already been accepted, so nothing waits on the listener and a
    // poll with no timeout returns 0 at once.
    EXPECT_EQ(WSAPoll(&polled, 1, 0), 0);
    const SOCKET second = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(pair.Port);
    ASSERT_EQ(connect(second, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The second connection is left unaccepted, which makes the listener readable. The 5000
    // milliseconds are an upper limit, not a fixed delay.
    EXPECT_EQ(WSAPoll(&polled, 1, 5000), 1);
    EXPECT_TRUE(polled.revents & POLLRDNORM);
    closesocket(second);
}

} // namespace
