// A searcher that builds result pages without pause on a thread of its own, as a connection
// thread does, while the main thread runs updates that replace every document of the zone:
// a record deleted between the search and the page's read of it is left out, never shown as
// an item without its name and path.
#include "core/KyOptions.h"
#include "core/KyQueryProxy.h"
#include "kernel/KyTextParsing.h"
#include "platform/com/ComRuntime.h"
#include "server/KyResultPage.h"
#include "server/TDWP.h"
#include "server/TQueryParams.h"
#include "tests/support/UInterfaceZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 40;
constexpr int kRounds = 8;

class ResultPageBesideUpdatesTest : public UInterfaceZoneTest {
protected:
    void SetUp() override {
        UInterfaceZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteDocuments(0);
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {folder.WinPath("docs")}));
        ui->Settings->SetDocsOnPage(kDocuments);
        // Many checkpoints per update: many moments when records are switched.
        Module().CheckpointDocuments = 4;
        Module().CheckpointSeconds = 0;
    }

    // Every document anew, a minute later than the last round: an update tells a changed
    // document by its time, to the second.
    void WriteDocuments(int round) {
        const auto time = fs::file_time_type::clock::now() + std::chrono::minutes(round);
        for (int d = 0; d < kDocuments; ++d) {
            const std::string relative = "docs/doc" + std::to_string(d) + ".txt";
            folder.WriteFile(relative, "shared lantern" + std::to_string(d) + " round" +
                                           std::to_string(round) + "\r\n");
            fs::last_write_time(folder.Path(relative), time);
        }
    }
};

struct PageCount {
    int items = 0;
    int empty = 0; // items without a name or a path
};

// The items of the first result page of the query, as the page data holds them.
PageCount CountItems(KyUInterface& ui, const std::string& query) {
    PageCount count;
    KyQueryProxy proxy("QueryProxy", ui.GetSubjectArea(), query);
    proxy.ZoneName = "Docs";
    if (ui.ExecQuery(proxy) != 1)
        return count;
    TQueryParams command(";Docs|FIND||");
    command.QueryText = query;
    TDWPHash pageData("host:1");
    if (BuildResultPage(ui, command, proxy, pageData) != 0)
        return count;
    for (int n = 1; n <= kDocuments; ++n) {
        std::string items =
            TDWP::HashValue(pageData.Lines(), "Base1.Block3.String" + std::to_string(n) + ".Items");
        if (items.empty())
            continue;
        ++count.items;
        FetchToken(items, "|");
        const std::string path = FetchToken(items, "|");
        if (path.empty() || path.back() == '\\')
            ++count.empty;
    }
    return count;
}

TEST_F(ResultPageBesideUpdatesTest, NoPageBesideAnUpdateListsAnItemWithoutItsRecord) {
    std::atomic<bool> updating{true};
    int searches = 0;
    int items = 0;
    int empty = 0;
    std::thread searcher([&] {
        OleInitialize(nullptr);
        // Bounded: the updates end, and with them the loop.
        while (updating) {
            const PageCount page = CountItems(*ui, "shared");
            ++searches;
            items += page.items;
            empty += page.empty;
        }
        OleUninitialize();
    });
    int failed = 0;
    for (int round = 1; round <= kRounds; ++round) {
        WriteDocuments(round);
        if (!Module().Update("Docs"))
            ++failed;
    }
    updating = false;
    searcher.join();
    std::printf("[ figures  ] %d searches, %d items, %d without their record\n", searches, items,
                empty);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(searches, 50);
    EXPECT_EQ(empty, 0) << "of " << searches << " searches";
}

} // namespace
