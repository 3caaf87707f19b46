// The search server over real zones: the application interface of UInterfaceZoneTest with the
// shipped page templates and the accounts file in its program folder, and a server a test
// starts once its zones stand.
#pragma once

#include "tests/support/AccountsFile.h"
#include "tests/support/SearchServer.h"
#include "tests/support/UInterfaceZone.h"

#include <string>

class SearchServerZoneTest : public UInterfaceZoneTest {
protected:
    void SetUp() override {
        UInterfaceZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        CopyShippedTemplates(folder);
        folder.WriteFile("KyUsers.ini", AccountsFileText());
    }
    void TearDown() override {
        search.Stop();
        UInterfaceZoneTest::TearDown();
    }

    // The server started and Admin signed in through the start page.
    void StartAndSignIn() {
        ASSERT_NO_FATAL_FAILURE(search.Start(*ui, folder));
        session = LoginSession(search.server->Port, "Admin", "secret");
        ASSERT_FALSE(session.empty());
    }
    // Admin's first result page of the zone Docs.
    std::string FindInDocs(const std::string& query) const {
        return FindPage(search.server->Port, "Docs", session, query);
    }

    SearchServer search;
    std::string session;
};
