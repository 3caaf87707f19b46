// The search server of the command tests: the shipped page templates and MIME table copied
// into a test's program folder, a server on a free port of 127.0.0.1 in front of an
// application interface with the accounts of the folder's KyUsers.ini, and the requests a
// browser sends it.
#pragma once

#include "core/KyUInterface.h"
#include "server/ExecuteCommand.h"
#include "server/KyUserManager.h"
#include "server/ServerAnswers.h"
#include "server/TTCPServer.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/HttpClient.h"
#include "tests/support/PageSession.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Html/ and mime.types of the source tree's program folder, into the test's folder.
inline void CopyShippedTemplates(const TempProgramFolder& folder) {
    namespace fs = std::filesystem;
    const fs::path html = fs::path(__FILE__).parent_path() / ".." / ".." / "program" / "Html";
    for (const auto& entry : fs::recursive_directory_iterator(html))
        if (entry.is_regular_file()) {
            const std::string relative = fs::relative(entry.path(), html).string();
            folder.WriteFile("Html/" + relative, ShippedFile("program/Html/" + relative));
        }
    folder.WriteFile("mime.types", ShippedFile("program/mime.types"));
}

// A command line of the pages ("<zone>|<command>||...") as a browser's GET of it.
inline std::string FetchCommand(uint16_t port, const std::string& target,
                                uint32_t from = INADDR_ANY) {
    return Fetch(port, "GET /?" + target + " HTTP/1.0\r\n\r\n", INADDR_LOOPBACK, from);
}

// The session a sign-in through the start page's form gives, as the zone list's links carry
// it; empty when it failed.
inline std::string LoginSession(uint16_t port, const std::string& user,
                                const std::string& password) {
    return SessionOf(Fetch(port, SignInRequest(user, password)));
}

// A search of the zone's first result page sorted by name.
inline std::string FindPage(uint16_t port, const std::string& zone, const std::string& session,
                            const std::string& query, uint32_t from = INADDR_ANY) {
    return FetchCommand(port, ";" + zone + "|FIND||" + session + "$" + query + "$1|0||NAME,0|",
                        from);
}

// Whether the answer is the error page of that number, with its header.
inline bool IsErrorPage(const std::string& answer, int number) {
    return answer.rfind(ErrorPageHeader(number), 0) == 0 &&
           answer.find("error-code\">Error " + std::to_string(number) + "<") != std::string::npos;
}

// The file names of a result page's items, in order, from the path below each heading.
inline std::vector<std::string> ItemNames(const std::string& page) {
    std::vector<std::string> names;
    const std::string marker = "<p class=\"path\">";
    size_t at = 0;
    while ((at = page.find(marker, at)) != std::string::npos) {
        const size_t end = page.find("</p>", at);
        const size_t name = page.rfind('\\', end);
        names.push_back(page.substr(name + 1, end - name - 1));
        at = end;
    }
    return names;
}

// The server with its accounts, started and stopped by the test.
struct SearchServer {
    ~SearchServer() { Stop(); }

    // Digests of 1000 rounds, unless the test pays the real cost. host: the name the server
    // gives itself; network mode listens on every address.
    void Start(KyUInterface& ui, const TempProgramFolder& folder, int passwordIterations = 1000,
               const TTCPServerLimits& limits = {}, const std::string& host = "localhost",
               TTCPServer::Mode mode = TTCPServer::Mode::Local) {
        KyAccountOptions accountOptions;
        accountOptions.PasswordIterations = passwordIterations;
        users = std::make_unique<KyUserManager>(folder.WinPath("KyUsers.ini"), accountOptions);
        server = std::make_unique<TTCPServer>(host, folder.WinPath("Html"), 30, 10, 0,
                                              CommandDispatcher(ui, *users), mode, limits);
        ASSERT_EQ(server->NotListening, 0) << server->ErrorText;
    }
    void Stop() {
        if (server)
            server->Stop();
        server.reset();
        users.reset();
    }
    std::string Fetch(const std::string& target) const {
        return FetchCommand(server->Port, target);
    }

    std::unique_ptr<KyUserManager> users;
    std::unique_ptr<TTCPServer> server;
};
