// The single-instance lock between real processes.
#include "platform/win/SingleInstance.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace {

// The first test's peers use this key, while the second test has its own, because the lock that
// one takes is not released before it ends.
const char* const kKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

TEST(SingleInstance, OneHolderPerProgramKeyUntilItEndsEvenByKill) {
    TempProgramFolder folder;
    auto holder =
        std::make_unique<PeerProcess>(std::vector<std::string>{KESTRO_WINDOW_PEER, "lock", kKey});
    // Waiting for this line orders the processes: the peers below start only once the lock is
    // surely taken.
    ASSERT_EQ(holder->ReadLine(), "taken");
    struct Case {
        const char* key;
        const char* answer;
        int exit;
    };
    // Keys are matched without regard to case, so small letters meet the same lock, while 4.6.0 is
    // another key with a lock of its own. A peer exits with 3 when refused and 0 when it got the
    // lock.
    const Case cases[] = {{kKey, "held", 3},
                          {"software\\ombrelux\\intranet kestrova\\4.5.0", "held", 3},
                          {"SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.6.0", "taken", 0}};
    for (const Case& c : cases) {
        PeerProcess second({KESTRO_WINDOW_PEER, "lock", c.key});
        EXPECT_EQ(second.ReadLine(), c.answer) << c.key;
        second.CloseInput();
        EXPECT_EQ(second.Wait(), c.exit) << c.key;
    }
    holder->Kill();
    // A killed peer reports -1, which sets it apart from the exits 0 and 3. The wait also makes
    // sure that the process is gone before the next one tries the key.
    EXPECT_EQ(holder->Wait(), -1);
    holder.reset();
    PeerProcess next({KESTRO_WINDOW_PEER, "lock", kKey});
    EXPECT_EQ(next.ReadLine(), "taken") << "a killed holder leaves no lock behind";
    next.CloseInput();
    EXPECT_EQ(next.Wait(), 0);
}

// The holder's own line is what a later start reads back, whole and alone.
TEST(SingleInstance, TheHolderTellsALaterStartWhereItRuns) {
    TempProgramFolder folder;
    const char* const key = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\9.9.9";
    EXPECT_FALSE(DescribeSingleInstance("nobody")) << "no lock held yet";
    EXPECT_EQ(SingleInstanceDescription(key), "");
    ASSERT_EQ(TakeSingleInstanceLock(key), InstanceLock::Taken);
    struct Case {
        const char* name;
        std::string written;
        std::string read;
    };
    // The cases run in order on one held lock. The second text has 10 characters after one of 38,
    // so any remainder of the first would show. Text is cut at the line break, and the escape
    // character turns into a blank while the printable "[2J" after it stays.
    const Case cases[] = {
        {"a line", "process 12, program folder /opt/kestro",
         "process 12, program folder /opt/kestro"},
        {"a shorter one replaces it whole", "process 12", "process 12"},
        {"one line only", "process 12\nforged line", "process 12"},
        {"no control bytes", std::string("a\x1b[2Jb"), "a [2Jb"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DescribeSingleInstance(c.written)) << c.name;
        EXPECT_EQ(SingleInstanceDescription(key), c.read) << c.name;
        EXPECT_EQ(SingleInstanceDescription("software\\ombrelux\\intranet kestrova\\9.9.9"), c.read)
            << c.name << ": the key in any case";
    }
    // Rewriting the description does not let go of the lock: another process is still refused.
    PeerProcess second({KESTRO_WINDOW_PEER, "lock", key});
    EXPECT_EQ(second.ReadLine(), "held");
    second.CloseInput();
    EXPECT_EQ(second.Wait(), 3);
}

} // namespace
