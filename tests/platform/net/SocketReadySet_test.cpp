/*
 * Checks that a set of sockets reports those that can be read, either because bytes arrived or
 * because the peer stopped sending. The fixture builds three loopback connections, the tests add
 * accepted ends to the set, and a send or shutdown on a client end makes its partner ready.
 * Readiness is a state and not an event, so a socket is reported again until its bytes are read or
 * it leaves the set.
 */
#include "platform/net/SocketReadySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Connected pairs of loopback sockets: the ends a client holds and the ends a server accepted.
class SocketReadySetTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one; getsockname below reads it back for
        // the clients to connect to.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, SOMAXCONN), 0);
        int length = sizeof address;
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        for (int i = 0; i < 3; ++i) {
            clients.push_back(socket(AF_INET, SOCK_STREAM, 0));
            ASSERT_EQ(
                connect(clients.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            // One accept per connect in the same round makes clients[i] and accepted[i] the two
            // ends of one connection, which the tests rely on.
            accepted.push_back(accept(listener, nullptr, nullptr));
            ASSERT_NE(accepted.back(), INVALID_SOCKET);
        }
    }
    void TearDown() override {
        for (const SOCKET s : clients)
            closesocket(s);
        for (const SOCKET s : accepted)
            if (s != INVALID_SOCKET)
                closesocket(s);
        closesocket(listener);
        EXPECT_EQ(WSACleanup(), 0);
    }

    std::vector<SOCKET> Ready(int timeoutMs) {
        std::vector<SOCKET> ready;
        EXPECT_GE(set.Wait(ready, timeoutMs), 0);
        // Sorted so that comparisons do not depend on the order in which Wait reports sockets.
        std::sort(ready.begin(), ready.end());
        return ready;
    }

    SocketReadySet set;
    SOCKET listener = INVALID_SOCKET;
    std::vector<SOCKET> clients, accepted;
};

TEST_F(SocketReadySetTest, ReportsTheSocketsWithBytesOrAClosedPeerForAsLongAsThatHolds) {
    ASSERT_TRUE(set.Valid());
    for (const SOCKET s : accepted)
        ASSERT_TRUE(set.Add(s));
    EXPECT_TRUE(Ready(0).empty()) << "nothing came yet";

    ASSERT_EQ(send(clients[0], "x", 1, 0), 1);
    shutdown(clients[2], SD_SEND);
    const std::vector<SOCKET> expected = accepted[0] < accepted[2]
                                             ? std::vector<SOCKET>{accepted[0], accepted[2]}
                                             : std::vector<SOCKET>{accepted[2], accepted[0]};
    EXPECT_EQ(Ready(5000), expected);
    EXPECT_EQ(Ready(0), expected) << "still ready: nothing was read";

    char byte = 0;
    ASSERT_EQ(recv(accepted[0], &byte, 1, 0), 1);
    set.Remove(accepted[2]);
    EXPECT_TRUE(Ready(0).empty()) << "read, and removed";

    // A socket closed while in the set leaves it by itself.
    ASSERT_EQ(send(clients[1], "y", 1, 0), 1);
    closesocket(accepted[1]);
    // Keeps TearDown from closing the same socket twice.
    accepted[1] = INVALID_SOCKET;
    EXPECT_TRUE(Ready(100).empty());
}

TEST_F(SocketReadySetTest, AWaitWithNothingReadyEndsWhenItsTimeRunsOut) {
    ASSERT_TRUE(set.Add(accepted[0]));
    EXPECT_FALSE(set.Add(accepted[0])) << "in the set already";
    EXPECT_FALSE(set.Add(INVALID_SOCKET));
    // The stale 42 shows that Wait empties the vector even when it finds nothing.
    std::vector<SOCKET> ready{42};
    EXPECT_EQ(set.Wait(ready, 50), 0);
    EXPECT_TRUE(ready.empty());
}

} // namespace
