// A zone's Directories page over real folders: an include folder gone for good shows marked,
// the administrator removes it from the zone with the page's pop-up menu after a question,
// and the next update purges its documents; on Qt's offscreen platform.
#include "core/KyDataModule.h"
#include "core/KyUInterface.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/Menus.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/TreeClicks.h"
#include "ui/KyDirTreeView.h"
#include "ui/KyWizControl.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWSelect.h"
#include "ui/TFWType.h"
#include "ui/TFWstat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class DirectoriesPageTest : public MainWindowTest {
protected:
    KyDirTreeView& Tree() const { return dynamic_cast<KyDirTreeView&>(*main->UI->FolderTree); }
    // The marked node of that folder below the top node, or none.
    TTreeNode* MarkedNode(const std::string& path) const {
        TTreeNode* top = main->tvDirectories->Items()->GetFirstNode();
        for (int i = 0; top && i < top->Count(); ++i)
            if (Tree().IsMissingEntryNode(top->Item(i)) && top->Item(i)->Text() == path)
                return top->Item(i);
        return nullptr;
    }
    std::vector<std::string> StoredFolders(const std::string& zone) const {
        KyRecBlock include("DescInclude"), exclude("DescExclude");
        std::string zoneFolder;
        Module().GetBaseScope(zone, include, exclude, zoneFolder);
        std::vector<std::string> titles;
        for (int i = 0; i < include.Count(); ++i)
            titles.push_back(include.Get(i)->Title);
        return titles;
    }
    // What a person's right click on the selected folder offers, and its click.
    bool RemoveOffered() const {
        main->pmDirectories->Popup(0, 0);
        return main->miRemoveFolder->Enabled();
    }
};

TEST_F(DirectoriesPageTest, AFolderGoneForGoodIsRemovedByTheAdministratorAndPurged) {
    const std::string kept = TextFolder("docs/kept", 2);
    const std::string gone = TextFolder("docs/gone", 3);
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {kept, gone}));
    ASSERT_EQ(Module().FindBase("Docs")->DocsCount, 5);
    std::filesystem::remove_all(folder.Path("docs/gone"));
    MakeMain();
    main->SelectNode(Child(main->FindZoneNode("Docs"), "Directories"));
    ASSERT_EQ(main->PC->ActivePage(), main->tsDirectories);
    TTreeNode* marked = MarkedNode(gone);
    ASSERT_NE(marked, nullptr) << "kept in the zone and marked";

    // Only a marked folder is offered for removal.
    main->tvDirectories->SetSelected(main->tvDirectories->Items()->GetFirstNode());
    EXPECT_FALSE(RemoveOffered());
    main->miRemoveFolder->Click();
    EXPECT_TRUE(questions.empty()) << "a disabled item does nothing";

    // The question comes first; No keeps the folder.
    main->tvDirectories->SetSelected(marked);
    ASSERT_TRUE(RemoveOffered());
    answerYes = false;
    main->miRemoveFolder->Click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(gone), std::string::npos) << questions[0];
    EXPECT_NE(questions[0].find("Docs"), std::string::npos) << questions[0];
    EXPECT_EQ(StoredFolders("Docs"), (std::vector<std::string>{kept, gone}));

    answerYes = true;
    main->tvDirectories->SetSelected(MarkedNode(gone));
    ASSERT_TRUE(RemoveOffered());
    main->miRemoveFolder->Click();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(StoredFolders("Docs"), std::vector<std::string>{kept}) << "stored at once";
    EXPECT_EQ(MarkedNode(gone), nullptr) << "the page shows the zone's folders again";
    EXPECT_NE(AppLog().find(gone + " left the zone Docs"), std::string::npos);

    // The next update purges what the folder held, and keeps the rest.
    main->UI->UpdateDataBase("Docs");
    EXPECT_EQ(Module().FindBase("Docs")->DocsCount, 2);
}

// The wizard's extend mode removes a marked stored folder too: the stored zone loses it when
// the run stores its folders.
TEST_F(DirectoriesPageTest, ExtendingAZoneCanDropAMarkedStoredFolder) {
    const std::string kept = TextFolder("docs/kept", 2);
    const std::string gone = TextFolder("docs/gone", 3);
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {kept, gone}));
    std::filesystem::remove_all(folder.Path("docs/gone"));
    MakeMain();
    main->UI->EditDataBaseWizard("Docs");
    auto* wizard = dynamic_cast<KyWizControl*>(WizControl);
    ASSERT_NE(wizard, nullptr);
    wizard->FWSelect->bbNext->Click();
    ASSERT_TRUE(wizard->FWDir->Visible());
    KyDirTreeView& tree = *wizard->FWDir->DirTree;
    TTreeNode* top = wizard->FWDir->tvDir->Items()->GetFirstNode();
    TTreeNode* marked = nullptr;
    for (int i = 0; top && i < top->Count(); ++i)
        if (tree.IsMissingEntryNode(top->Item(i)))
            marked = top->Item(i);
    ASSERT_NE(marked, nullptr);
    wizard->FWDir->tvDir->SetSelected(marked);
    ASSERT_TRUE(ClickTickBox(*wizard->FWDir->tvDir, marked));
    EXPECT_EQ(UIPartsRecord::Titles(*wizard->DescInclude), std::vector<std::string>{kept});
    wizard->FWDir->bbNext->Click();
    ASSERT_TRUE(wizard->FWType->Visible());
    wizard->FWType->bbNext->Click();
    ASSERT_TRUE(wizard->FWstat->Visible());
    wizard->FWstat->bbNext->Click();
    ASSERT_TRUE(wizard->FWCreate->Visible());
    wizard->FWCreate->bbCreate->Click();
    EXPECT_FALSE(wizard->Running);
    EXPECT_EQ(StoredFolders("Docs"), std::vector<std::string>{kept});
    main->UI->UpdateDataBase("Docs");
    EXPECT_EQ(Module().FindBase("Docs")->DocsCount, 2);
}

} // namespace
