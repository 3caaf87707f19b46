// The index server killed dead (SIGKILL) at chosen writes of its files, Close's own writes
// among them: at the next open every block is exactly as at its last clean close or the one
// after, every word indexed before the last clean close is found, and indexing goes on.
#include "DataSources/KyIndexFile.h"
#include "DataSources/KyPostingBuilder.h"
#include "kernel/KyIniUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/KyIndexZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSessions = 2;
constexpr int kDocumentsPerSession = 3;

std::string Text(int id) {
    std::string text = "common";
    for (int k = 0; k < 9; ++k)
        text +=
            " w" + std::to_string((id * 11 + k * 17) % 61) + " ab" + std::to_string((id + k) % 19);
    return text + " qwertyuiopadfghjklz";
}

int FirstDocumentOf(int session) {
    return 1 + session * kDocumentsPerSession;
}

class KyDataServerCrashTest : public KyIndexTest {
protected:
    void TearDown() override { SetIndexWriteHook({}); }

    // Session 0 before any kill; sessions 1.. each insert their documents and close.
    void RunSessions(const std::string& zone, int first, int last) const {
        for (int session = first; session <= last; ++session) {
            auto server = Server(zone);
            for (int id = FirstDocumentOf(session); id < FirstDocumentOf(session + 1); ++id)
                InsertDocument(*server, id,
                               {{"NAME", "n" + std::to_string(id)}, {"TXT", Text(id)}});
            server->Close();
        }
    }

    // The writes counted at the end of each session's close, and the block files then.
    struct Reference {
        std::vector<int64_t> closedAt; // closedAt[k]: the last write of session k+1's close
        std::vector<ZoneFiles> states; // states[k]: the blocks after k sessions past session 0
    };
    Reference RunReference() {
        NewZone("reference");
        RunSessions("reference", 0, 0);
        Reference reference;
        reference.states.push_back(BlockFiles("reference"));
        int64_t writes = 0;
        SetIndexWriteHook([&writes](int64_t number) {
            writes = number;
            return true;
        });
        for (int session = 1; session <= kSessions; ++session) {
            RunSessions("reference", session, session);
            reference.closedAt.push_back(writes);
            reference.states.push_back(BlockFiles("reference"));
        }
        SetIndexWriteHook({});
        return reference;
    }

    // The kill points: the first write, the last two writes of every close (its journal
    // emptied last) and the first after it, and one inside each session.
    static std::vector<int64_t> KillPoints(const Reference& reference) {
        std::set<int64_t> points = {1};
        int64_t previous = 0;
        for (const int64_t closed : reference.closedAt) {
            points.insert((previous + closed) / 2);
            for (int64_t delta = -1; delta <= 1; ++delta)
                points.insert(closed + delta);
            previous = closed;
        }
        std::vector<int64_t> chosen;
        for (const int64_t point : points)
            if (point >= 1 && point <= reference.closedAt.back())
                chosen.push_back(point);
        return chosen;
    }

    // Each kill point in a zone of its own, the children all at once.
    std::vector<std::string> KillChildren(const std::vector<int64_t>& points) {
        std::vector<std::string> zones;
        std::vector<pid_t> children;
        NewZone("base");
        RunSessions("base", 0, 0);
        // A build's thread may hold a lock of the allocator at the fork, which the child would
        // then wait for forever: the children come after every build.
        KyPostingBuilder::WaitAll();
        for (const int64_t point : points) {
            const std::string zone = "killed" + std::to_string(point);
            // Its list names the base's blocks, which are found by name in its own folder.
            std::filesystem::copy(ZonePath("base"), ZonePath(zone));
            zones.push_back(zone);
            const pid_t child = fork();
            if (child == 0) {
                SetIndexWriteHook([point](int64_t number) {
                    if (number == point)
                        kill(getpid(), SIGKILL);
                    return true;
                });
                RunSessions(zone, 1, kSessions);
                _exit(0);
            }
            children.push_back(child);
        }
        for (size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            waitpid(children[i], &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "write " << points[i] << " was reached";
        }
        return zones;
    }

    void ExpectFound(const std::string& zone, int sessionsClosed, const std::string& label) {
        auto server = Server(zone);
        Ids all;
        for (int id = 1; id < FirstDocumentOf(sessionsClosed + 1); ++id) {
            EXPECT_EQ(Found(*server, "NAME:n" + std::to_string(id)), Ids{id}) << label;
            all.push_back(id);
        }
        Ids found;
        EXPECT_EQ(Select(*server, "TXT:common", found), 1) << label;
        EXPECT_TRUE(std::includes(found.begin(), found.end(), all.begin(), all.end()))
            << label << ": every document of a clean close";
        // Indexing goes on where the last clean close left it.
        EXPECT_EQ(InsertDocument(*server, 999, {{"NAME", "after"}}), 1) << label;
        EXPECT_EQ(server->Close(), 1) << label;
        auto searcher = Server(zone);
        EXPECT_EQ(Found(*searcher, "NAME:after"), Ids{999}) << label;
    }
};

// One block, caches so small that what waits past them is written during the sessions too.
TEST_F(KyDataServerCrashTest, AKilledServerLeavesEachBlockAsAtACleanClose) {
    SetParams({{"Flags", 0}, {"IndexCacheSize", 4096}, {"MaxChunkCacheSize", 64 + 40 * 40}});
    const Reference reference = RunReference();
    ASSERT_GT(reference.closedAt[0], 3) << "the first session writes before its close";
    const std::vector<int64_t> points = KillPoints(reference);
    const std::vector<std::string> zones = KillChildren(points);
    for (size_t i = 0; i < points.size(); ++i) {
        const std::string label = "killed at write " + std::to_string(points[i]);
        // The sessions whose close had ended before the kill.
        const auto closed =
            static_cast<int>(std::count_if(reference.closedAt.begin(), reference.closedAt.end(),
                                           [&](int64_t at) { return at < points[i]; }));
        {
            auto server = Server(zones[i]);
            Ids ids;
            EXPECT_EQ(Select(*server, "NAME:n1", ids), 1) << label;
        }
        EXPECT_TRUE(BlockFiles(zones[i]) == reference.states[static_cast<size_t>(closed)])
            << label << ": as after " << closed << " sessions";
        EXPECT_EQ(Bytes("Block_0.JNL", zones[i]), "") << label;
        ExpectFound(zones[i], closed, label);
    }
}

// Full blocks roll over inside the sessions: a block closed at its rollover is as then, a block
// added after the last clean close is as it was made.
TEST_F(KyDataServerCrashTest, AKilledServerLosesNoClosedBlock) {
    SetParams({{"Flags", 1}, {"IndexCacheSize", 4096}, {"MaxChunkCacheSize", 64 + 40 * 40}});
    const Reference reference = RunReference();
    ASSERT_GE(reference.states.back().size(), 6u) << "three blocks or more";
    const std::vector<int64_t> points = KillPoints(reference);
    const std::vector<std::string> zones = KillChildren(points);
    std::string freshIndex(262208, '\0');
    freshIndex.replace(0, 9, "++    V.4");
    const std::string freshChunks = freshIndex.substr(0, 64);
    for (size_t i = 0; i < points.size(); ++i) {
        const std::string label = "killed at write " + std::to_string(points[i]);
        const auto closed =
            static_cast<size_t>(std::count_if(reference.closedAt.begin(), reference.closedAt.end(),
                                              [&](int64_t at) { return at < points[i]; }));
        {
            auto server = Server(zones[i]);
            Ids ids;
            EXPECT_EQ(Select(*server, "NAME:n1", ids), 1) << label;
        }
        TStringList listed;
        ReadIniList(Alias(zones[i]), "Server", listed);
        const ZoneFiles files = BlockFiles(zones[i]);
        for (int b = 0; b < listed.Count(); ++b) {
            const std::string block = "Block_" + std::to_string(b);
            for (const char* extension : {".IND", ".CNK"}) {
                const std::string name = block + extension;
                const bool fresh =
                    files.at(name) == (extension[1] == 'I' ? freshIndex : freshChunks);
                const ZoneFiles& before = reference.states[closed];
                const bool asBefore = before.count(name) && before.at(name) == files.at(name);
                const bool asAfter = closed < kSessions &&
                                     reference.states[closed + 1].count(name) &&
                                     reference.states[closed + 1].at(name) == files.at(name);
                EXPECT_TRUE(asBefore || asAfter || (!before.count(name) && fresh))
                    << label << ": " << name;
            }
        }
        ExpectFound(zones[i], static_cast<int>(closed), label);
    }
}

} // namespace
