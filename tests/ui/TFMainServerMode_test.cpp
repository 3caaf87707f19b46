// The General page's server mode as the main window starts the server: the local mode listens
// on 127.0.0.1 alone; the network mode listens on every interface, names the host in the
// address it shows, and its links are relative, so that a browser on another computer opens
// and downloads documents through them by whatever name it reached the server. Linux routes
// all of 127/8 to lo, so 127.0.0.2 stands for that other computer.
#include "core/KyOptions.h"
#include "server/KyUserManager.h"
#include "server/ServerGlobals.h"
#include "server/TTCPServer.h"
#include "tests/support/HttpClient.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/SearchServer.h"
#include "tests/support/ShippedLanguage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kOtherComputer = 0x7F000002; // 127.0.0.2

// What a browser asks for a link of the page, which is relative to the server's root: empty
// for a link that names a host.
std::string RequestOf(const std::string& href) {
    if (href.rfind("/?", 0) != 0)
        return {};
    return "GET " + href + " HTTP/1.0\r\n\r\n";
}

// The href of the first anchor after the marker, or of the anchor whose text it ends.
std::string HrefAfter(const std::string& page, const std::string& marker) {
    const size_t at = page.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = page.find("href=\"", at) + 6;
    return page.substr(start, page.find('"', start) - start);
}
std::string HrefOf(const std::string& page, const std::string& text) {
    const size_t at = page.find("\">" + text + "</a>");
    if (at == std::string::npos)
        return {};
    const size_t start = page.rfind("href=\"", at) + 6;
    return page.substr(start, at - start);
}

class ServerModeTest : public MainWindowTest {
protected:
    void StartMain(bool network, const std::string& host) {
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {TextFolder("docs/d", 2)}));
        free_.Release();
        SetPort(free_.port);
        RegWriteInt(AppRootKey, ProgramKey() + "\\Config\\Common", "Options",
                    network ? OPT_HOST_IS_COMPUTER_NAME : 0);
        RegWriteString(AppRootKey, ProgramKey(), "Host", host);
        RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "HtmlTemplatesDir",
                       ShippedProgramFolder() + "\\Html");
        MakeMain();
        ASSERT_NE(main->Server, nullptr);
        ASSERT_TRUE(main->UserManager->SetPassword("Admin", "secret"));
    }
    uint16_t Port() const { return free_.port; }

    HeldPort free_;
};

TEST_F(ServerModeTest, TheLocalModeIsReachedFromThisComputerOnly) {
    ASSERT_NO_FATAL_FAILURE(StartMain(false, ""));
    EXPECT_EQ(ServerHostPort, "localhost:" + std::to_string(Port()));
    EXPECT_EQ(Fetch(Port(), "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    const SOCKET other = ConnectLoopback(Port(), 20000, kOtherComputer);
    EXPECT_EQ(other, INVALID_SOCKET) << "a connect from another address is refused";
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    if (other != INVALID_SOCKET)
        closesocket(other);
}

TEST_F(ServerModeTest, TheNetworkModeNamesTheComputerInTheAddressItShowsByDefault) {
    ASSERT_NO_FATAL_FAILURE(StartMain(true, ""));
    EXPECT_EQ(main->UI->Settings->Host, GetComputerNameText());
    EXPECT_EQ(ServerHostPort, GetComputerNameText() + ":" + std::to_string(Port()));
}

TEST_F(ServerModeTest, TheNetworkModesOpenAndDownloadLinksWorkFromAnotherComputer) {
    ASSERT_NO_FATAL_FAILURE(StartMain(true, "127.0.0.2"));
    const std::string session = LoginSession(Port(), "Admin", "secret");
    ASSERT_FALSE(session.empty());
    const std::string page =
        Fetch(Port(), {"GET /?;Docs|FIND||" + session + "$word1$1|0||NAME,0| HTTP/1.0\r\n\r\n"},
              kOtherComputer);
    ASSERT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page.substr(0, 300);
    const std::string bytes = folder.ReadFile("docs/d/doc1.txt");
    struct Case {
        const char* name;
        std::string href;
        bool attachment;
    };
    const Case cases[] = {
        {"the title", HrefAfter(page, "<h3>"), false},
        {"Open", HrefOf(page, "Open"), false},
        {"Download", HrefOf(page, "Download"), true},
    };
    for (const Case& c : cases) {
        const std::string request = RequestOf(c.href);
        ASSERT_FALSE(request.empty()) << c.name << ": " << c.href;
        const std::string sent = Fetch(Port(), {request}, kOtherComputer);
        EXPECT_EQ(sent.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << c.name << "\n" << sent;
        EXPECT_EQ(sent.find("Content-Disposition: attachment") != std::string::npos, c.attachment)
            << c.name;
        EXPECT_TRUE(sent.size() > bytes.size() &&
                    sent.compare(sent.size() - bytes.size(), bytes.size(), bytes) == 0)
            << c.name << "\n"
            << sent;
    }
}

} // namespace
