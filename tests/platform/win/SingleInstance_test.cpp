// The single-instance lock between real processes.
#include "tests/support/PeerProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace {

const char* const kKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

TEST(SingleInstance, OneHolderPerProgramKeyUntilItEndsEvenByKill) {
    TempProgramFolder folder;
    auto holder =
        std::make_unique<PeerProcess>(std::vector<std::string>{KESTRO_WINDOW_PEER, "lock", kKey});
    ASSERT_EQ(holder->ReadLine(), "taken");
    struct Case {
        const char* key;
        const char* answer;
        int exit;
    };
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
    EXPECT_EQ(holder->Wait(), -1);
    holder.reset();
    PeerProcess next({KESTRO_WINDOW_PEER, "lock", kKey});
    EXPECT_EQ(next.ReadLine(), "taken") << "a killed holder leaves no lock behind";
    next.CloseInput();
    EXPECT_EQ(next.Wait(), 0);
}

} // namespace
