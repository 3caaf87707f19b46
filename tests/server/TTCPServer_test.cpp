/*
 * Runs real TTCPServer objects over loopback connections and compares their whole answers. The
 * fixture builds a temporary program folder, points the ProgramDir global at it and hands the
 * servers a StubDispatcher, which records commands and can hold them, so that a test decides when
 * a place or the query lock comes free. The servers share process globals such as ClientList and
 * WaitingClients, read here under ClientListLock. Tests that need a certain state wait for it
 * through the stub's counters or those lists before they take the next step.
 */
#include "server/TTCPServer.h"

#include "kernel/Appdef.h"
#include "server/ServerGlobals.h"
#include "tests/support/HttpAnswers.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The not-found page; this folder's error pages fall back on err_0.htm for it.
const std::string kNotFound = NotFoundAnswerText("error 0");
// Sent when neither the wanted template nor an error page is there, so it is the last step of the
// fallbacks below.
const std::string kMissingTemplate = "<HTML><B>Template file not found ! </B></HTML>";

std::string Command(const std::string& line) {
    return "GET /?" + line + " HTTP/1.0\r\n\r\n";
}

// Stands in for the command protocol: records each command's lines, waits while closed,
// then fills the page data of a FIND page with the first line, and answers with Result.
struct StubDispatcher {
    std::mutex Lock;
    std::condition_variable Changed;
    // While false, a command that has been counted in Entered stays inside the dispatcher, and so
    // keeps its place and the query lock.
    bool Open = true;
    // The counts are never set back, so a wait names a running total: after 20 finished commands
    // the next one is awaited as 21.
    int Entered = 0;
    int Finished = 0;
    // Handed back to the server as the command's outcome: 0 shows the command's page, another
    // number asks for the error page of that number.
    int Result = 0;
    // Picks the page's template: FIND leads to Html/FIND/main.htm, whose Base1.Params tag shows
    // the text given to AddBase.
    std::string Command = "FIND";
    std::string PageText; // when set, the page shows it instead of the first line
    std::vector<std::vector<std::string>> Seen;
    std::vector<bool> EscapeAtStart;
    std::vector<pid_t> Threads; // the system's id of the thread of each command
    // Makes a command spin until its client counts as escaped, which proves that a dropped
    // connection is noticed while the command runs.
    bool WaitForEscape = false;

    // The returned function holds a pointer to this stub, so the stub must outlive each server
    // that uses it. The fixture clears its servers in TearDown, before the stub is destroyed.
    TQueryDispatcher Function() {
        return {nullptr,
                [this](TTCPClient& client) {
                    // Held while the command is recorded, so the entries of Seen, EscapeAtStart
                    // and Threads stay in step, and a test woken by WaitEntered finds them filled
                    // in.
                    std::unique_lock<std::mutex> guard(Lock);
                    std::vector<std::string> lines;
                    for (int i = 0; i < client.Params().Count(); ++i)
                        lines.push_back(client.Params().Strings(i));
                    Seen.push_back(lines);
                    EscapeAtStart.push_back(client.Escaped());
                    Threads.push_back(gettid());
                    ++Entered;
                    Changed.notify_all();
                    // The wait gives the lock back, so the test can call SetOpen and read the
                    // counts. With Open already true the command passes straight through.
                    Changed.wait(guard, [this] { return Open; });
                    if (WaitForEscape) {
                        // The spin lasts until the client drops, and the test needs the lock for
                        // its own calls meanwhile.
                        guard.unlock();
                        while (!client.Escaped())
                            std::this_thread::yield();
                        guard.lock();
                    }
                    client.PageData().SetParamsItems("Docs", Command, "", "1");
                    client.PageData().AddBase("Docs", !PageText.empty() ? PageText
                                                      : lines.empty()   ? std::string("-")
                                                                        : lines[0]);
                    // Raised once the page data is filled in but before the server can send it, so
                    // Finished says nothing about what the client has received.
                    ++Finished;
                    Changed.notify_all();
                    return Result;
                },
                nullptr, nullptr};
    }
    void SetOpen(bool open) {
        std::lock_guard<std::mutex> guard(Lock);
        Open = open;
        Changed.notify_all();
    }
    void WaitEntered(int count) {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait(guard, [&] { return Entered >= count; });
    }
    // Gives a copy taken under the lock, since connection threads may still be adding to the list.
    std::vector<pid_t> ThreadsSoFar() {
        std::lock_guard<std::mutex> guard(Lock);
        return Threads;
    }
    void WaitFinished(int count) {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait(guard, [&] { return Finished >= count; });
    }
};

class TTCPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        // ProgramDir belongs to the whole process, so it is kept here and put back in TearDown for
        // the tests that follow.
        savedProgramDir_ = ProgramDir;
        ProgramDir = folder_.WinPath();
        folder_.WriteFile("mime.types", "# test table\ntext/css css\napplication/x-test bin\n");
        // Lies beside the Html folder and not in it, so an answer holding "outside" would show
        // that a request had left the templates folder.
        folder_.WriteFile("secret.txt", "outside");
        folder_.WriteFile("Html/index.htm", "<html><%Host %></html>");
        folder_.WriteFile("Html/sub/page.htm", "sub <%Host %>");
        folder_.WriteFile("Html/FIND/main.htm", "find:<%Base1.Params %>");
        folder_.WriteFile("Html/style.css", "body{}");
        folder_.WriteFile("Html/pic.gif", "GIF89a-bytes");
        // There is no page for 7, which lets a test see the fallback to err_0.htm.
        for (const char* n : {"0", "1", "3", "4", "12"})
            folder_.WriteFile(std::string("Html/errors/err_") + n + ".htm",
                              std::string("error ") + n);
        // 3 << 20 is 3145728 bytes. The repeating alphabet makes a lost, doubled or swapped
        // stretch show up in the comparison.
        big_.resize(3 << 20);
        for (size_t i = 0; i < big_.size(); ++i)
            big_[i] = static_cast<char>('a' + i % 26);
        folder_.WriteFile("Html/big.bin", big_);
        // One link leads out of the templates folder and the other stays inside: the target
        // decides whether a link is served.
        fs::create_symlink(folder_.Path("secret.txt"), folder_.Path("Html/out.txt"));
        fs::create_symlink(folder_.Path("Html/style.css"), folder_.Path("Html/in.css"));
        folder_.MakeDir("Empty");
    }
    void TearDown() override {
        // The servers go first, while ProgramDir, the folder and the socket library they use are
        // still in place.
        servers_.clear();
        ProgramDir = savedProgramDir_;
        EXPECT_EQ(WSACleanup(), 0);
    }

    // Port 0 leaves the choice of a free port to the system, to be read from server.Port; timeout
    // is in seconds, and maxClients is how many commands may hold a place. The reference stays
    // good when further servers are started, since the vector holds pointers and only those move
    // as it grows.
    TTCPServer& Start(const std::string& templates = "Html", uint16_t port = 0, int timeout = 30,
                      const TTCPServerLimits& limits = {}, int maxClients = 10) {
        servers_.push_back(std::make_unique<TTCPServer>("localhost", folder_.WinPath(templates),
                                                        timeout, maxClients, port, stub_.Function(),
                                                        TTCPServer::Mode::Local, limits));
        TTCPServer& server = *servers_.back();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that gives back a reference.
        EXPECT_EQ(server.NotListening, 0) << server.ErrorText;
        EXPECT_NE(server.Port, 0);
        return server;
    }

    TempProgramFolder folder_;
    StubDispatcher stub_;
    std::string big_;
    std::string savedProgramDir_;
    std::vector<std::unique_ptr<TTCPServer>> servers_;
};

TEST_F(TTCPServerTest, ServesPagesAndFilesWithTheirHeaders) {
    TTCPServer& server = Start();
    const std::string host = "localhost:" + std::to_string(server.Port);
    // A started server puts its host and actual port into this global; the Host tag of the
    // templates shows the same text.
    EXPECT_EQ(ServerHostPort, host);
    struct Case {
        const char* name;
        std::string request, answer;
    };
    const std::vector<Case> cases = {
        {"index page", "GET / HTTP/1.0\r\n\r\n", PageAnswerText("<html>" + host + "</html>")},
        {"index by name", "GET /index.htm HTTP/1.0\r\n\r\n",
         PageAnswerText("<html>" + host + "</html>")},
        {"page in a folder, other separator", "GET /sub\\page.htm HTTP/1.0\r\n\r\n",
         PageAnswerText("sub " + host)},
        {"style sheet", "GET /style.css HTTP/1.0\r\n\r\n", FileAnswerText("text/css", "body{}")},
        {"link inside the folder", "GET /in.css HTTP/1.0\r\n\r\n",
         FileAnswerText("text/css", "body{}")},
        {"gif", "GET /pic.gif HTTP/1.0\r\n\r\n", FileAnswerText("image/gif", "GIF89a-bytes")},
        {"missing gif", "GET /none.gif HTTP/1.0\r\n\r\n", kNotFound},
        {"missing page", "GET /none.htm HTTP/1.0\r\n\r\n", kNotFound},
        {"large file", "GET /big.bin HTTP/1.0\r\n\r\n", FileAnswerText("application/x-test", big_)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fetch(server.Port, c.request), c.answer) << c.name;
}

// Each path gets the same answer as a missing file, so a client cannot tell a refused path from
// one that does not exist. In the encoded forms %2e is a dot and %5c a backslash, which the server
// also takes as a folder separator.
TEST_F(TTCPServerTest, NothingOutsideTheTemplatesFolderIsServed) {
    TTCPServer& server = Start();
    // An absolute path, so that the drive case names a file that does exist.
    const std::string secret = folder_.Root() + "/secret.txt";
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"dot-dot", "/../secret.txt"},
        {"dot-dot deeper", "/sub/../../secret.txt"},
        {"drive", "/C:" + secret},
        {"encoded dot-dot", "/%2e%2e/secret.txt"},
        {"encoded backslash", "/..%5csecret.txt"},
        {"zero byte", "/%00"},
        {"control byte", "/style.css%0a"},
        {"link pointing out", "/out.txt"},
        {"folder", "/errors"},
        {"forbidden name", "/sty*e.css"},
    };
    for (const auto& [name, path] : paths)
        EXPECT_EQ(Fetch(server.Port, "GET " + path + " HTTP/1.0\r\n\r\n"), kNotFound) << name;
}

TEST_F(TTCPServerTest, AnEmptyOrMissingTemplatesFolderServesNothing) {
    // Empty is a folder without files and Nowhere does not exist; both must be answered alike.
    for (const char* templates : {"Empty", "Nowhere"}) {
        TTCPServer& server = Start(templates);
        EXPECT_EQ(Fetch(server.Port, "GET / HTTP/1.0\r\n\r\n"),
                  NotFoundAnswerText(kMissingTemplate))
            << templates;
        EXPECT_EQ(Fetch(server.Port, "GET /index.htm HTTP/1.0\r\n\r\n"),
                  NotFoundAnswerText(kMissingTemplate))
            << templates;
        // The command itself runs, since the stub needs no template. Its page and the error pages
        // are absent, which leaves the fixed text, here in an ordinary page answer and not in a
        // not-found one.
        EXPECT_EQ(Fetch(server.Port, Command(";Docs|FIND||1")), PageAnswerText(kMissingTemplate))
            << templates;
        // A POST without a length calls for error page 1, which these folders lack as well.
        EXPECT_EQ(Fetch(server.Port, "POST / HTTP/1.0\r\n\r\n"), PageAnswerText(kMissingTemplate))
            << templates;
        // The object stays in servers_ until TearDown, so without this stop it would run on beside
        // the next round's server.
        server.Stop();
    }
}

TEST_F(TTCPServerTest, AHeadIsReadAcrossSegmentsAndTakenAsItStandsWhenItEndsEarly) {
    TTCPServer& server = Start();
    const SOCKET s = ConnectLoopback(server.Port);
    ASSERT_NE(s, INVALID_SOCKET);
    for (const char* piece : {"GE", "T /style.css HT", "TP/1.0\r\n", "\r\n"}) {
        ASSERT_TRUE(SendAll(s, piece));
        // Pieces a moment apart reach the server as separate segments.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string answer;
    EXPECT_TRUE(ReadAll(s, answer));
    closesocket(s);
    EXPECT_EQ(answer, FileAnswerText("text/css", "body{}"));

    const SOCKET early = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(early, "GET /pic.gif HTTP/1.0"));
    // Closes only the sending side: the server sees that no more will come, while the client can
    // still read. The head is then taken as whole although no line break ended it.
    shutdown(early, SD_SEND);
    answer.clear();
    EXPECT_TRUE(ReadAll(early, answer));
    closesocket(early);
    EXPECT_EQ(answer, FileAnswerText("image/gif", "GIF89a-bytes"));
}

TEST_F(TTCPServerTest, APostBodyIsReadToItsLengthAndABadLengthGetsErrorPageOne) {
    TTCPServer& server = Start();
    // A form's body of 44 bytes: command line, query and page line, parted by dollar signs, with a
    // plus standing for a blank.
    const std::string body = "FormAction=;Docs|FIND||1$annual+report$1|0||";
    const std::string head = "POST / HTTP/1.0\r\nHost: x\r\n";
    const std::string length = std::to_string(body.size());
    const std::string page = PageAnswerText("find:;Docs|FIND||1");
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"body in two sends",
         {head + "Content-Length: " + length + "\r\n\r\n" + body.substr(0, 9), body.substr(9)},
         page},
        {"body with the head, name in small letters, blanks around the length",
         {head + "content-length:   " + length + "  \r\n\r\n" + body},
         page},
        {"no length", {head + "\r\n" + body}, PageAnswerText("error 1")},
        {"length not a number",
         {head + "Content-Length: 12x\r\n\r\n" + body},
         PageAnswerText("error 1")},
        {"body over the cap",
         {head + "Content-Length: 65537\r\n\r\n" + body},
         PageAnswerText("error 1")},
        {"body cut short",
         {head + "Content-Length: 500\r\n\r\n" + body},
         PageAnswerText("error 1")},
    };
    for (const Case& c : cases) {
        std::string answer;
        const SOCKET s = ConnectLoopback(server.Port);
        for (const std::string& piece : c.pieces)
            SendAll(s, piece);
        // 44 of the 500 declared bytes have been sent. Without this half-close the server would go
        // on waiting for the rest until its 30 second timeout.
        if (std::string(c.name) == "body cut short")
            shutdown(s, SD_SEND);
        ReadAll(s, answer);
        closesocket(s);
        EXPECT_EQ(answer, c.answer) << c.name;
    }
    ASSERT_GE(stub_.Seen.size(), 2u);
    // The field name is gone, the dollar signs have split the rest into three lines and the plus
    // has become a blank.
    EXPECT_EQ(stub_.Seen[0], (std::vector<std::string>{";Docs|FIND||1", "annual report", "1|0||"}));
}

// A connection carries one request: what a client sends after the body, in the same read or
// in the read that ends the body, is neither body nor the line break some browsers add.
TEST_F(TTCPServerTest, WhatFollowsAPostBodyIsNoPartOfItsCommand) {
    TTCPServer& server = Start();
    const std::string body = "FormAction=;Docs|FIND||1$annual+report$1|0||";
    // The length covers the body alone, so whatever a row adds lies beyond it.
    const std::string head =
        "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string next = "GET /?;Docs|GETFILE|7|1 HTTP/1.0\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces; // sent a moment apart
    };
    const std::vector<Case> cases = {
        {"a request after the body, with the head", {head + body + next}},
        {"a request after the body, in a later read", {head, body + next}},
        {"two bytes after the body, in a later read", {head, body + "$x"}},
        {"the line break after the body", {head, body + "\r\n"}},
    };
    for (const Case& c : cases) {
        const size_t seen = stub_.Seen.size();
        const SOCKET s = ConnectLoopback(server.Port);
        for (const std::string& piece : c.pieces) {
            ASSERT_TRUE(SendAll(s, piece)) << c.name;
            // Without the pause the pieces could arrive in one read, and the rows about a later
            // read would only repeat the first.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string answer;
        // The orderly end matters: closing a socket that still holds unread bytes can reset the
        // connection and cost the client its answer.
        EXPECT_TRUE(ReadAll(s, answer)) << c.name;
        closesocket(s);
        EXPECT_EQ(answer, PageAnswerText("find:;Docs|FIND||1")) << c.name;
        // Exactly one more command, so the GETFILE request behind the body did not run as a second
        // one.
        ASSERT_EQ(stub_.Seen.size(), seen + 1) << c.name;
        EXPECT_EQ(stub_.Seen.back(),
                  (std::vector<std::string>{";Docs|FIND||1", "annual report", "1|0||"}))
            << c.name;
    }
}

TEST_F(TTCPServerTest, CommandsThatFindEveryPlaceTakenWaitTheirTurnsInOrder) {
    // One place: the first command holds it, the others line up for it.
    TTCPServer& server = Start("Html", 0, 30, {}, 1);
    stub_.SetOpen(false);
    std::vector<SOCKET> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(ConnectLoopback(server.Port));
        ASSERT_TRUE(SendAll(clients.back(), Command(";Docs|FIND||" + std::to_string(i))));
        if (i == 0) {
            // The first command must hold the only place before another is sent, or a later one
            // could take it and the order would be left to chance.
            stub_.WaitEntered(1);
            continue;
        }
        // Goes on only when command i stands in line: for i = 3 that means three waiting besides
        // the one that runs. This fixes the order of arrival before the next command is sent.
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(ClientListLock);
                if (WaitingClients.size() == size_t(i))
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    stub_.SetOpen(true);
    for (size_t i = 0; i < clients.size(); ++i) {
        std::string answer;
        EXPECT_TRUE(ReadAll(clients[i], answer));
        EXPECT_EQ(answer, PageAnswerText("find:;Docs|FIND||" + std::to_string(i)));
        closesocket(clients[i]);
    }
    ASSERT_EQ(stub_.Seen.size(), 5u);
    for (size_t i = 0; i < stub_.Seen.size(); ++i)
        EXPECT_EQ(stub_.Seen[i][0], ";Docs|FIND||" + std::to_string(i)) << "in the order they came";
}

// One place, held: a command waits for it with no thread of its own, and one whose client
// leaves meanwhile is never carried out when its turn comes.
TEST_F(TTCPServerTest, ACommandWhoseClientLeftWhileItWaitedIsNotRun) {
    TTCPServer& server = Start("Html", 0, 30, {}, 1);
    stub_.SetOpen(false);
    const SOCKET first = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(first, Command(";Docs|FIND||1")));
    stub_.WaitEntered(1);
    const SOCKET left = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(left, Command(";Docs|FIND||2")));
    const SOCKET stays = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(stays, Command(";Docs|FIND||3")));
    // Both must be in line before one leaves, or the close could reach the server before that
    // client's command had been queued.
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(ClientListLock);
            if (WaitingClients.size() == 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The first command still holds the place, so this client is certain to leave while its
    // command waits.
    closesocket(left);
    stub_.SetOpen(true);
    for (const SOCKET s : {first, stays}) {
        std::string answer;
        EXPECT_TRUE(ReadAll(s, answer));
        closesocket(s);
    }
    ASSERT_EQ(stub_.Seen.size(), 2u);
    // Seen lists only commands that entered the stub, so finding 3 in second position means that 2
    // was passed over.
    EXPECT_EQ(stub_.Seen[1][0], ";Docs|FIND||3") << "the command of the client that left ran";
}

// What one address may hold: its connections at once, and its commands waiting for a place;
// past either it gets error page 12 at once, while another address is served as before.
TEST_F(TTCPServerTest, AnAddressPastItsCapsGetsErrorPageTwelveAtOnce) {
    // With these limits and one place, command 0 runs, command 1 fills the single waiting slot,
    // and a silent third connection brings the address to its cap.
    TTCPServerLimits limits;
    limits.ConnectionsPerAddress = 3;
    limits.WaitingPerAddress = 1;
    TTCPServer& server = Start("Html", 0, 30, limits, 1);
    const auto waiting = [] {
        std::lock_guard<std::mutex> guard(ClientListLock);
        return WaitingClients.size();
    };
    stub_.SetOpen(false);
    std::vector<SOCKET> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(ConnectLoopback(server.Port));
        ASSERT_TRUE(SendAll(held.back(), Command(";Docs|FIND||" + std::to_string(i))));
        if (i == 0)
            stub_.WaitEntered(1);
    }
    // Command 1 must have the waiting slot before command 2 is sent, or chance would decide which
    // of them is refused.
    while (waiting() != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Fetch(server.Port, Command(";Docs|FIND||2")), PageAnswerText("error 12"))
        << "a second command waiting";
    held.push_back(ConnectLoopback(server.Port)); // the third connection, sending nothing yet
    EXPECT_EQ(Fetch(server.Port, "GET /style.css HTTP/1.0\r\n\r\n"), PageAnswerText("error 12"))
        << "a fourth connection";
    // The last argument gives the client a second loopback address, whose connections are counted
    // apart from the first one's.
    EXPECT_EQ(Fetch(server.Port, "GET /style.css HTTP/1.0\r\n\r\n", INADDR_LOOPBACK, 0x7F000002),
              FileAnswerText("text/css", "body{}"))
        << "another address";
    stub_.SetOpen(true);
    // Only the first two connections sent a command; the third stayed silent and has no answer to
    // read.
    for (int i = 0; i < 2; ++i) {
        std::string answer;
        EXPECT_TRUE(ReadAll(held[i], answer));
        EXPECT_EQ(answer, PageAnswerText("find:;Docs|FIND||" + std::to_string(i)));
    }
    for (const SOCKET s : held)
        closesocket(s);
    // The two answered commands are all that entered, so the refused one never reached the
    // dispatcher.
    EXPECT_EQ(stub_.Entered, 2);
}

TEST_F(TTCPServerTest, AStopEndsEveryWaitForAPlaceAtOnce) {
    TTCPServerLimits limits;
    // A full minute, so that waits which end at once can only have been ended by the stop.
    limits.CommandWait = std::chrono::milliseconds(60000);
    TTCPServer& server = Start("Html", 0, 30, limits, 1);
    stub_.SetOpen(false);
    std::vector<SOCKET> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(ConnectLoopback(server.Port));
        ASSERT_TRUE(SendAll(clients.back(), Command(";Docs|FIND||" + std::to_string(i))));
    }
    stub_.WaitEntered(1);
    const auto waiting = [] {
        std::lock_guard<std::mutex> guard(ClientListLock);
        return WaitingClients.size();
    };
    // Any of the four may have won the place; what counts is that one runs and three wait.
    while (waiting() != 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stop returns only after the running command has ended. Called on this thread it would block
    // for good, since this thread is the one that opens the stub.
    std::thread stopper([&] { server.Stop(); });
    // Long before their wait runs out, while the first command still runs.
    while (waiting() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each connection, that of the running command included, ends without a byte of answer.
    for (SOCKET s : clients) {
        std::string answer;
        ReadAll(s, answer);
        EXPECT_EQ(answer, "");
        closesocket(s);
    }
    // Opened only once the line is empty: earlier, the place would come free and a waiting command
    // could still run.
    stub_.SetOpen(true);
    stopper.join();
    EXPECT_EQ(stub_.Entered, 1) << "no waiting command ran";
}

TEST_F(TTCPServerTest, ACommandGetsErrorPageTwelveOnlyWhenItsWaitForAPlaceRunsOut) {
    TTCPServerLimits limits;
    limits.CommandWait = std::chrono::milliseconds(300);
    TTCPServer& server = Start("Html", 0, 30, limits);
    stub_.SetOpen(false);
    std::vector<SOCKET> clients;
    for (int i = 0; i < 11; ++i) {
        clients.push_back(ConnectLoopback(server.Port));
        ASSERT_TRUE(SendAll(clients.back(), Command(";Docs|FIND||" + std::to_string(i))));
    }
    // Ten places: one runs, nine wait for the query lock, the eleventh waits for a place
    // until its time runs out.
    std::string answer;
    const auto started = std::chrono::steady_clock::now();
    // All eleven are polled together, since which command finds no place depends on how their
    // threads overtake one another.
    std::vector<WSAPOLLFD> polled;
    for (SOCKET s : clients)
        polled.push_back({s, POLLRDNORM, 0});
    ASSERT_EQ(WSAPoll(polled.data(), polled.size(), 20000), 1);
    // The clock starts after the last send, when the 300 ms wait may already be under way, hence
    // the margin of 50 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    // The poll above found exactly one ready socket, so the loop is sure to replace the -1 before
    // it is used as an index.
    int refused = -1;
    for (size_t i = 0; i < polled.size(); ++i)
        if (polled[i].revents)
            refused = static_cast<int>(i);
    ASSERT_TRUE(ReadAll(clients[refused], answer));
    EXPECT_EQ(answer, PageAnswerText("error 12"));
    stub_.SetOpen(true);
    int pages = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        if (static_cast<int>(i) != refused) {
            answer.clear();
            EXPECT_TRUE(ReadAll(clients[i], answer));
            EXPECT_EQ(answer, PageAnswerText("find:;Docs|FIND||" + std::to_string(i)));
            ++pages;
        }
        closesocket(clients[i]);
    }
    // Ten pages and one refusal account for all eleven clients.
    EXPECT_EQ(pages, 10);
    EXPECT_EQ(stub_.Entered, 10);
}

TEST_F(TTCPServerTest, AHeadHasItsOwnDeadlineWhetherNothingOrAByteNowAndThenComes) {
    TTCPServerLimits limits;
    // Far below the general timeout of 30 seconds, so an answer within the 10 seconds allowed
    // below can only come from the head's own deadline.
    limits.HeadTimeout = std::chrono::milliseconds(300);
    TTCPServer& server = Start("Html", 0, 30, limits);
    struct Case {
        const char* name;
        // sent goes out in one go; dribbled follows byte by byte until an answer arrives.
        std::string sent, dribbled;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"nothing", "", "", PageAnswerText("error 1")},
        {"a head that never ends", "GET /style.css HTTP/1.0\r\n", "X: " + std::string(200, 'x'),
         PageAnswerText("error 1")},
        {"a command's head that never ends", "GET /?;Docs|FIND||1$word", std::string(200, 'x'),
         PageAnswerText("error 1")},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const SOCKET s = ConnectLoopback(server.Port);
        SendAll(s, c.sent);
        // The poll both paces the bytes and watches for the answer, returning 0 after 20 ms of
        // silence. All 200 bytes would need about 4 seconds, against a deadline of 0.3.
        WSAPOLLFD polled{s, POLLRDNORM, 0};
        size_t sent = 0;
        // A byte every 20 ms would take seconds; the answer comes at the head's deadline.
        while (WSAPoll(&polled, 1, 20) == 0 && sent < c.dribbled.size())
            SendAll(s, c.dribbled.substr(sent++, 1));
        std::string answer;
        ReadAll(s, answer);
        closesocket(s);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(answer, c.answer) << c.name;
        // The row that sends nothing has no bytes left over to compare: 0 is not less than 0.
        if (!c.dribbled.empty()) {
            EXPECT_LT(sent, c.dribbled.size()) << c.name;
        }
        EXPECT_GE(took, std::chrono::milliseconds(250)) << c.name;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
    }
    EXPECT_EQ(stub_.Entered, 0) << "a command whose head never ended ran";
}

TEST_F(TTCPServerTest, AtTheCapTheOldestConnectionStillSendingItsHeadMakesRoom) {
    TTCPServerLimits limits;
    limits.MaxConnections = 4;
    TTCPServer& server = Start("Html", 0, 30, limits);
    std::vector<SOCKET> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(ConnectLoopback(server.Port));
    // The four are taken in the order they came; the fifth makes the first go.
    EXPECT_EQ(Fetch(server.Port, "GET /style.css HTTP/1.0\r\n\r\n"),
              FileAnswerText("text/css", "body{}"));
    std::string answer;
    EXPECT_TRUE(ReadAll(idle[0], answer));
    EXPECT_EQ(answer, "") << "closed without an answer";
    // A negative, watched for a short while: the younger ones are still open.
    for (int i = 1; i < 4; ++i) {
        WSAPOLLFD polled{idle[i], POLLRDNORM, 0};
        // Only the first of the three is watched for 100 ms. The others have had the same time by
        // then, so a look without waiting is enough.
        EXPECT_EQ(WSAPoll(&polled, 1, i == 1 ? 100 : 0), 0) << i;
    }
    for (SOCKET s : idle)
        closesocket(s);
}

TEST_F(TTCPServerTest, ErrorPagesFallBackToErrorZeroThenToTheFixedText) {
    // Has an index page but no errors folder, so the numbered page and err_0.htm are both missing.
    folder_.WriteFile("Bare/index.htm", "bare");
    struct Case {
        const char* name;
        const char* templates;
        int result;
        // The name the stub puts into the page data. With result 0 and NOPE the command succeeds
        // but has no template, which leads to error page 4; ".." would name a parent folder and
        // ends the same way.
        std::string command;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"page of its number", "Html", 3, "FIND", PageAnswerText("error 3")},
        {"missing page: error zero", "Html", 7, "FIND", PageAnswerText("error 0")},
        {"missing command template: error four", "Html", 0, "NOPE", PageAnswerText("error 4")},
        {"command name that is no plain name", "Html", 0, "..", PageAnswerText("error 4")},
        {"no error pages at all", "Bare", 7, "FIND", PageAnswerText(kMissingTemplate)},
    };
    for (const Case& c : cases) {
        TTCPServer& server = Start(c.templates);
        // Set while no command is running, so that the next one picks up both values.
        stub_.Result = c.result;
        stub_.Command = c.command;
        EXPECT_EQ(Fetch(server.Port, Command(";Docs|FIND||1")), c.answer) << c.name;
        server.Stop();
    }
}

TEST_F(TTCPServerTest, StopLetsTheRunningCommandFinishAndTheNextStartBindsTheSamePort) {
    TTCPServer& first = Start();
    const uint16_t port = first.Port;
    stub_.SetOpen(false);
    const SOCKET s = ConnectLoopback(port);
    ASSERT_TRUE(SendAll(s, Command(";Docs|FIND||1")));
    stub_.WaitEntered(1);
    std::thread stopper([&] { first.Stop(); });
    // The stop shuts the connection down at once; the command still holds the query lock.
    std::string answer;
    ReadAll(s, answer);
    closesocket(s);
    EXPECT_EQ(answer, "");
    stub_.SetOpen(true);
    stopper.join();
    // Counted after Stop has returned, which shows that the stop waited for the command instead of
    // abandoning it.
    EXPECT_EQ(stub_.Finished, 1);
    {
        // The next server in the process uses the same list and count, so a stop must leave
        // nothing behind in them.
        std::lock_guard<std::mutex> guard(ClientListLock);
        EXPECT_TRUE(ClientList.empty());
        EXPECT_EQ(ActiveClients, 0);
    }
    // The first server object still exists in servers_, but once stopped it no longer holds the
    // port.
    TTCPServer& second = Start("Html", port);
    EXPECT_EQ(second.Port, port);
    EXPECT_EQ(Fetch(port, "GET /style.css HTTP/1.0\r\n\r\n"), FileAnswerText("text/css", "body{}"));
}

TEST_F(TTCPServerTest, AStartOnATakenPortReportsItsFailure) {
    // The text for a failed bind is looked up under this key, so the check of ErrorText below
    // covers the lookup as well.
    folder_.WriteFile("Language/English.lng",
                      "[English]\r\nQKY_MSG_UnableBindServerSocket=Port taken\r\n");
    TTCPServer& first = Start();
    // Built directly, because Start expects its server to listen. The failure is reported in the
    // object's fields and the constructor returns normally.
    TTCPServer failed("localhost", folder_.WinPath("Html"), 30, 10, first.Port, stub_.Function());
    EXPECT_EQ(failed.NotListening, 1);
    EXPECT_EQ(failed.ErrorText, "Port taken");
    EXPECT_EQ(failed.ErrorCode, WSAEADDRINUSE) << "and why";
    // The error belongs to the server that met it; the one already listening keeps 0.
    EXPECT_EQ(first.ErrorCode, 0);
    failed.Stop();
}

TEST_F(TTCPServerTest, AClientThatStopsReadingHoldsUpNoOtherClient) {
    TTCPServer& server = Start();
    // A page and a file far larger than the socket buffers, neither read.
    stub_.PageText = std::string(8 << 20, 'p');
    const SOCKET stalledPage = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(stalledPage, Command(";Docs|FIND||1")));
    // The stub reads PageText while it runs, so the command must be over before the text is
    // cleared below. Cleared too early, the page would be short and nothing would stall.
    stub_.WaitFinished(1);
    const SOCKET stalledFile = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(stalledFile, "GET /big.bin HTTP/1.0\r\n\r\n"));
    stub_.PageText.clear();
    // This command needs the query lock too, so it would hang here if the lock were held while the
    // stalled page is being sent.
    EXPECT_EQ(Fetch(server.Port, Command(";Docs|FIND||2")), PageAnswerText("find:;Docs|FIND||2"));
    EXPECT_EQ(Fetch(server.Port, "GET /style.css HTTP/1.0\r\n\r\n"),
              FileAnswerText("text/css", "body{}"));
    EXPECT_EQ(Fetch(server.Port, "GET / HTTP/1.0\r\n\r\n"),
              PageAnswerText("<html>" + ServerHostPort + "</html>"));
    // Closing makes the sends that wait on these clients fail, which lets their threads go.
    closesocket(stalledPage);
    closesocket(stalledFile);
}

TEST_F(TTCPServerTest, APausedListenerLeavesConnectionsWaitingUntilResumed) {
    TTCPServer& server = Start();
    // Only the taking of connections pauses. The listening socket stays open, so the connect below
    // succeeds and the request waits in the system's queue.
    server.Suspend();
    const SOCKET s = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(s, "GET /style.css HTTP/1.0\r\n\r\n"));
    // A negative: no answer while the pause lasts, watched for a short while.
    WSAPOLLFD polled{s, POLLRDNORM, 0};
    EXPECT_EQ(WSAPoll(&polled, 1, 200), 0);
    server.Resume();
    std::string answer;
    EXPECT_TRUE(ReadAll(s, answer));
    closesocket(s);
    EXPECT_EQ(answer, FileAnswerText("text/css", "body{}"));
}

// Each command's watch for its browser's close is one more socket for the process's one
// watcher, on whichever connection thread runs it: every drop is seen, one after another.
TEST_F(TTCPServerTest, ABrowserThatDropsDuringACommandGetsNothingAndTheNextStartsClear) {
    constexpr int kDrops = 3;
    TTCPServer& server = Start();
    for (int drop = 1; drop <= kDrops; ++drop) {
        stub_.SetOpen(false);
        // Set while the stub is closed and before the command is sent, so the command finds it
        // when it is let through.
        stub_.WaitForEscape = true;
        const SOCKET dropped = ConnectLoopback(server.Port);
        ASSERT_TRUE(SendAll(dropped, Command(";Docs|FIND||" + std::to_string(drop))));
        stub_.WaitEntered(drop);
        // Linger on with a time of 0 makes the close reset the connection at once instead of
        // ending it in order.
        const linger abortive{1, 0};
        setsockopt(dropped, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                   sizeof abortive);
        closesocket(dropped);
        stub_.SetOpen(true);
        // The command ends only once the close has reached it.
        stub_.WaitFinished(drop);
        // Left on, it would keep the plain command after the loop spinning, because that client
        // stays for its answer.
        stub_.WaitForEscape = false;
    }
    EXPECT_EQ(Fetch(server.Port, Command(";Docs|FIND||4")), PageAnswerText("find:;Docs|FIND||4"));
    ASSERT_EQ(stub_.EscapeAtStart.size(), static_cast<size_t>(kDrops + 1));
    // Noted when each command began, before its own client dropped. A 1 here would be the mark of
    // an earlier client carried over to the next command.
    for (const int escape : stub_.EscapeAtStart)
        EXPECT_EQ(escape, 0);
}

// Commands one after another share the connection threads; clients that never read their
// answers each hold one thread of their own while every other command is answered on others.
TEST_F(TTCPServerTest, ConnectionThreadsAreReusedAndAStalledClientHoldsOnlyItsOwn) {
    constexpr int kInTurn = 20;
    constexpr int kStalled = 3;
    TTCPServer& server = Start();
    for (int i = 0; i < kInTurn; ++i)
        ASSERT_EQ(Fetch(server.Port, Command(";Docs|FIND||" + std::to_string(i))),
                  PageAnswerText("find:;Docs|FIND||" + std::to_string(i)));
    // One connection at a time: only the thread of the last one may still be closing it when
    // the next comes, so a new thread is seldom made; never one per connection.
    const std::vector<pid_t> first = stub_.ThreadsSoFar();
    const std::set<pid_t> inTurn(first.begin(), first.end());
    // At most 5 different threads for 20 commands, which leaves room for the times when the last
    // thread is not yet free.
    EXPECT_LE(inTurn.size(), static_cast<size_t>(kInTurn / 4));

    stub_.PageText = std::string(8 << 20, 'p');
    std::vector<SOCKET> stalled;
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(ConnectLoopback(server.Port));
        ASSERT_TRUE(SendAll(stalled.back(), Command(";Docs|FIND||stalled")));
        // Waits for totals of 21, 22 and 23. Taking the stalled commands one by one makes their
        // thread ids the last three in the list, and all have read the long PageText before it is
        // cleared.
        stub_.WaitFinished(kInTurn + i + 1);
    }
    stub_.PageText.clear();
    const std::vector<pid_t> withStalled = stub_.ThreadsSoFar();
    const std::set<pid_t> held(withStalled.end() - kStalled, withStalled.end());
    // A thread stays with its client until the answer is sent, so three clients that never read
    // must show three different ids.
    EXPECT_EQ(held.size(), static_cast<size_t>(kStalled));
    for (int i = 0; i < kInTurn; ++i)
        ASSERT_EQ(Fetch(server.Port, Command(";Docs|FIND||" + std::to_string(i))),
                  PageAnswerText("find:;Docs|FIND||" + std::to_string(i)));
    const std::vector<pid_t> all = stub_.ThreadsSoFar();
    std::set<pid_t> answering;
    // The last 20 entries are the second round; the 23 before them belong to the first round and
    // the stalled clients.
    for (auto it = all.end() - kInTurn; it != all.end(); ++it) {
        EXPECT_EQ(held.count(*it), 0u) << "a command ran on a stalled client's thread";
        answering.insert(*it);
    }
    EXPECT_LE(answering.size(), static_cast<size_t>(kInTurn / 4));
    for (const SOCKET s : stalled)
        closesocket(s);
}

// Clients that keep their connections open once their answers are in (the server has shut its
// side) hold no thread while the server waits for their close: one after another they share a
// few threads, and the server closes each connection once its client closes, or after a while.
TEST_F(TTCPServerTest, ClientsThatKeepTheirConnectionsOpenAfterTheAnswerHoldNoThread) {
    constexpr int kClients = 20;
    const auto openDescriptors = [] {
        // Both ends of each connection live in this process, so an open connection shows as two
        // descriptors. The one opened for the listing itself is counted each time and cancels out
        // in the differences.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    TTCPServer& server = Start();
    std::vector<SOCKET> held;
    for (int i = 0; i < kClients; ++i) {
        held.push_back(ConnectLoopback(server.Port));
        ASSERT_TRUE(SendAll(held.back(), Command(";Docs|FIND||" + std::to_string(i))));
        std::string answer;
        ASSERT_TRUE(ReadAll(held.back(), answer)) << i;
        ASSERT_EQ(answer, PageAnswerText("find:;Docs|FIND||" + std::to_string(i))) << i;
    }
    const std::vector<pid_t> threads = stub_.ThreadsSoFar();
    // If each open connection kept its thread, there would be 20 ids here instead of 5 at most.
    EXPECT_LE(std::set<pid_t>(threads.begin(), threads.end()).size(),
              static_cast<size_t>(kClients / 4));
    // Every client but the last closes: the server's ends of theirs go at once, and the end
    // of the last one's when the server stops waiting for it.
    const auto allHeld = openDescriptors();
    for (int i = 0; i + 1 < kClients; ++i)
        closesocket(held[i]);
    // Nineteen closed connections give back 2 descriptors each and the last one only the server's
    // end: 2 * 19 + 1 = 39 fewer than before.
    const auto left = allHeld - 2 * (kClients - 1) - 1;
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (openDescriptors() > left && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Equality also catches a count that fell too far, which the loop above would have let pass.
    EXPECT_EQ(openDescriptors(), left) << "only the last client's own end is left";
    closesocket(held.back());
}

TEST_F(TTCPServerTest, ARequestDribbledByteByByteIsCutAtTheTimeout) {
    // A timeout of one second for the whole request. If each byte started the clock anew, gaps of
    // 50 ms would never reach it and all 100 bytes would be sent.
    TTCPServer& server = Start("Html", 0, 1);
    const SOCKET s = ConnectLoopback(server.Port);
    ASSERT_TRUE(SendAll(s, "POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\n"));
    // A byte every 50 ms would take five seconds; the answer comes after about one.
    WSAPOLLFD polled{s, POLLRDNORM, 0};
    int sent = 0;
    while (sent < 100 && WSAPoll(&polled, 1, 50) == 0) {
        SendAll(s, "x");
        ++sent;
    }
    std::string answer;
    ReadAll(s, answer);
    closesocket(s);
    EXPECT_LT(sent, 100);
    EXPECT_EQ(answer, PageAnswerText("error 1"));
}

} // namespace
