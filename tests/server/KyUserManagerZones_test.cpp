// The groups' zone lists kept in step with the real zones of an application interface.
#include "server/KyUserManager.h"

#include "tests/support/UInterfaceZone.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ZoneList = std::vector<std::pair<std::string, int>>;

// Copies a group's zones into plain pairs, so that a test compares names, rights and order at
// once. An unknown group gives an empty list.
ZoneList Zones(const KyUserManager& manager, const std::string& group) {
    ZoneList zones;
    if (const KyGroup* found = manager.FindGroup(group))
        for (const KyZoneRights& entry : found->Zones)
            zones.emplace_back(entry.Zone, entry.Rights);
    return zones;
}

class KyUserManagerZonesTest : public UInterfaceZoneTest {
protected:
    // Each call opens a new manager on the same file, so a second one knows only what the first
    // has written.
    std::unique_ptr<KyUserManager> Manager() const {
        KyAccountOptions options;
        options.PasswordIterations = 1000;
        options.InitialAdminPassword = "x";
        return std::make_unique<KyUserManager>(folder.WinPath("KyUsers.ini"), options);
    }
};

TEST_F(KyUserManagerZonesTest, SyncZonesFollowsCreatedAndDroppedZonesAndWritesEveryGroup) {
    for (const char* zone : {"Reports", "Letters"})
        ASSERT_TRUE(Module().CreateBase(zone, "", "Zone", "KyDataServer44", "Documents"));
    {
        auto manager = Manager();
        ASSERT_NE(manager->CreateGroup("Readers", ""), nullptr);
        // No real zone has this name, so the sync must remove it. The next entry differs from the
        // real "Reports" in case only and must be kept as it is spelled here.
        manager->SetGroupRight("Readers", "gone", 3);
        manager->SetGroupRight("Readers", "reports", 1);
        manager->SyncZones(*ui);
        EXPECT_EQ(Zones(*manager, "Readers"), (ZoneList{{"reports", 1}, {"Letters", 0}}))
            << "a zone kept in another case keeps its rights; a new one comes last with none";
        EXPECT_EQ(Zones(*manager, "Administrators"), (ZoneList{{"Reports", 0}, {"Letters", 0}}));
    }
    {
        auto reread = Manager();
        EXPECT_EQ(Zones(*reread, "Readers"), (ZoneList{{"reports", 1}, {"Letters", 0}}))
            << "every group section was written";
        // The Administrators' entry for Letters holds 0, yet Admin may download: members of that
        // group pass without regard to the list.
        EXPECT_TRUE(reread->CheckRight("Admin", "Letters", KY_RIGHT_DOWNLOAD));
        ASSERT_TRUE(Module().DropBase("Letters"));
        reread->SyncZones(*ui);
        EXPECT_EQ(Zones(*reread, "Readers"), (ZoneList{{"reports", 1}}));
    }
    // A third manager reads the file again, which shows that the dropped zone has also left the
    // stored list of a group the test never touched itself.
    EXPECT_EQ(Zones(*Manager(), "Administrators"), (ZoneList{{"Reports", 0}}));
}

} // namespace
