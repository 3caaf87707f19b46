// The HTTP server's reads through the application interface on connection threads, while the
// main thread creates, attaches, detaches and drops zones. Readers take one lock around each
// command, as the server's query lock does.
#include "core/KyUInterface.h"

#include "core/KyDataModule.h"
#include "core/KyQueryProxy.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/UInterfaceZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class KyUInterfaceThreadsTest : public UInterfaceZoneTest {};

// Retried while a reader holds the zone; a reader's command is short, so this ends.
template <typename Operation> bool UntilDone(Operation operation) {
    // The bound turns a zone that is never released into a false result instead of an endless
    // loop. The operation runs again after a refusal, so it must leave things unchanged when it
    // returns false.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        if (operation())
            return true;
        std::this_thread::yield();
    }
    return false;
}

TEST_F(KyUInterfaceThreadsTest, ReadersSeeWholeZonesWhileTheCatalogueChanges) {
    const std::string docs = TextFolder("docs", 3);
    // A failed ASSERT inside the helper only leaves the helper; this wrapper ends the test too,
    // before it reads a zone that was not built.
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Stable", {docs}));
    TStringList table;
    table.Add(docs + "|http://intranet/docs");
    ui->WriteRedirectTable("Stable", table);
    ui->UpdateRedirectTable("Stable");
    const std::string document = docs + "\\doc1.txt";
    const auto expected = ui->RedirectPath("Stable", document);
    ASSERT_TRUE(expected);
    const auto expectedLink = [&] {
        const auto link = ui->RedirectPath("Stable", document);
        return link && link->Address == expected->Address && link->Rest == expected->Rest;
    };
    // DeleteDataBase asks before it drops a zone, so the prepared answer has to be Yes for the
    // rounds below.
    parts.confirmAnswer = true;
    ClearRecordedMessages();

    constexpr int kRounds = 4;
    // Serialises the two readers only. The main thread does not take it, so its catalogue changes
    // can fall in the middle of a reader's pass.
    std::mutex queryLock;
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::atomic<int> failures{0};
    const auto reader = [&] {
        int reads = 0;
        // Three passes are the minimum, even if the main thread finishes its rounds early.
        while (!done || reads < 3) {
            std::lock_guard<std::mutex> guard(queryLock);
            TStringList names;
            ui->GetDataBaseNames(names);
            bool stableListed = false;
            for (int i = 0; i < names.Count(); ++i) {
                stableListed |= names.Strings(i) == "Stable";
                // Zones that come and go: any answer will do, but a whole one.
                const std::optional<KyDbStat> info = ui->GetDataBaseInfo(names.Strings(i));
                // A zone may vanish between the list and this call, so no answer is accepted; an
                // answer under another name is a failure.
                if (info && info->Name != names.Strings(i))
                    ++failures;
                ui->RedirectPath(names.Strings(i), document);
                KyQueryProxy query("q", ui->GetSubjectArea(), "shared");
                query.ZoneName = names.Strings(i);
                ui->ExecQuery(query);
            }
            const std::optional<KyDbStat> stable = ui->GetDataBaseInfo("Stable");
            KyQueryProxy query("q", ui->GetSubjectArea(), "shared");
            query.ZoneName = "Stable";
            const int status = ui->ExecQuery(query);
            ui->SortResults("Stable", query.Result, true, "NAME");
            if (!stableListed || !stable || stable->DocsCount != 3 || status != 1 ||
                query.Result.Count() != 3 || !expectedLink())
                ++failures;
            // Counts a reader once, after its first full pass, so started reaches 2 only when both
            // have been through the whole sequence.
            if (++reads == 1)
                ++started;
        }
    };
    std::thread first(reader), second(reader);
    while (started < 2)
        std::this_thread::yield();

    for (int round = 0; round < kRounds; ++round) {
        const std::string zone = "Churn" + std::to_string(round);
        ASSERT_TRUE(Module().CreateBase(zone, "", "Zone", "KyDataServer44", "Documents")) << zone;
        ui->UpdateRedirectTable(zone);
        EXPECT_TRUE(UntilDone([&] { return ui->DetachDataBase(zone); })) << zone;
        EXPECT_EQ(ui->AttachDataBase(ZoneFolder(zone)), zone);
        EXPECT_TRUE(UntilDone([&] { return ui->DeleteDataBase(zone); })) << zone;
    }
    // Must be set before the joins, as a reader leaves its loop only on seeing it.
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ZoneNames(), std::vector<std::string>{"Stable"});
}

} // namespace
