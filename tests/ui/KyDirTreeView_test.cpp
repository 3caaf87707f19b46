/*
 * Drives a folder tree view through fills, clicks and node openings, and checks that its ticks,
 * its nodes and the caller's include and exclude lists agree. The listing rows written in SetUp
 * decide what the sources offer, and Asked gives the questions the view put to them. A click after
 * Fill edits the lists that Fill was given, so a test keeps them alive while it clicks. Fill's
 * number chooses the behaviour: 2 for a new zone, 3 for an existing zone whose stored includes are
 * protected, 1 for a tree that ignores clicks, 0 to leave a zone already shown as it is.
 */
#include "ui/KyDirTreeView.h"

#include "kernel/KyAppLog.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/win/WinPaths.h"
#include "tests/support/FolderTreeZone.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Gives empty text both when the path cannot be mapped and when the file cannot be opened, because
// a failed stream yields no characters. A log that was not written therefore shows up as a failed
// search in the test, not as an error here.
std::string ReadWinFile(const std::string& winPath) {
    std::string linuxPath;
    if (!WinPathToLinux(winPath, linuxPath))
        return {};
    std::ifstream in(linuxPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// These names stand in the first column of the rows and come back as the first word of a line from
// Asked, as in "KyTestFolders DIRECTORY C:".
const char* const kFiles = "KyTestFolders";
const char* const kNet = "KyTestNetwork";

// A drive with a labelled caption, a personal folder, and a network of one workgroup whose
// server offers two shares.
const std::vector<ListingRow> kRows = {
    {kFiles, "ROOT", "", "(C:) System", "DIRECTORY", "", ""},
    {kFiles, "ROOT", "", "Documents", "DIRECTORY", "", ""},
    {kFiles, "DIRECTORY", "C:", "Docs", "DIRECTORY", "", ""},
    {kFiles, "DIRECTORY", "C:", "Temp", "DIRECTORY", "", ""},
    {kFiles, "DIRECTORY", "C:", "Bad\"name", "DIRECTORY", "", ""},
    {kFiles, "DIRECTORY", "C:\\Docs", "A", "DIRECTORY", "", ""},
    {kFiles, "DIRECTORY", "C:\\Docs", "B", "DIRECTORY", "", ""},
    {kFiles, "DIRECTORY", "C:\\Docs\\A", "A1", "DIRECTORY", "", ""},
    {kNet, "ROOT", "", "Windows Network", "ROOT", "", ""},
    {kNet, "ROOT", "Windows Network", "WORKGROUP", "ROOT", "", ""},
    {kNet, "ROOT", "\\\\srv", "share", "DIRECTORY", "", ""},
    {kNet, "ROOT", "\\\\srv", "other", "DIRECTORY", "", ""},
    {kNet, "DIRECTORY", "\\\\srv\\share", "sub", "DIRECTORY", "", ""},
};

class KyDirTreeViewTest : public FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        // The rows have to be in place before a test's first Fill, since the sources answer from
        // them.
        WriteRows(kRows);
    }
    // Runs the action from the window messages that the next load of the tree processes, as
    // a person's press or a command of another window would.
    void DuringLoad(std::function<void()> action) {
        // Starting again from zero gives each call its full number of attempts, as one test calls
        // this several times.
        tries_ = 0;
        // The function is kept in a member because it queues itself again through this object. A
        // second call replaces it, so one action should have run before the next is set up.
        duringLoad_ = [this, action] {
            // The first message may be handled before the load has begun, so the action waits
            // until the view says it is working.
            if (view->Working())
                return action();
            // The limit ends the chain after 99,999 requeues if no load ever comes. The action is
            // then not run at all, which is why a test should check an effect of it.
            if (++tries_ < 100000)
                QueueOnMainThread([this] { duringLoad_(); });
        };
        QueueOnMainThread([this] { duringLoad_(); });
    }

private:
    // Must outlive the queued messages, which hold just the fixture's pointer and look this up
    // when they run.
    std::function<void()> duringLoad_;
    int tries_ = 0;
};

TEST_F(KyDirTreeViewTest, TheRootsOfTheFolderSourcesOrNetworkOnly) {
    auto include = Entries("DescInclude", {});
    auto exclude = Entries("DescExclude", {});
    // With false as the third argument the roots come from the kFiles rows; the second view below
    // passes true and gets the kNet root.
    view->Fill("Reports", *include, false, 2, *exclude);
    EXPECT_TRUE(view->Filled);
    TTreeNode* top = tree->Items()->GetFirstNode();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Text(), "Reports");
    EXPECT_EQ(top->StateIndex(), kNoStateImage);
    EXPECT_EQ(top->ImageIndex(), 0);
    EXPECT_EQ(ChildTexts(top), (std::vector<std::string>{"(C:) System", "Documents"}));
    // Node takes captions starting below the top node, so the zone's own caption is not part of
    // the path.
    TTreeNode* drive = Node({"(C:) System"});
    EXPECT_EQ(drive->StateIndex(), kStateUnticked);
    EXPECT_TRUE(drive->HasChildren()) << "an open button before its folders are loaded";
    // Having children and holding none is the state of a folder not loaded yet: the button is
    // there, and opening the node fetches the rows.
    EXPECT_EQ(drive->Count(), 0);

    // The form is the owner of this second tree and frees it, so there is no delete. The view on
    // it is a local and goes first.
    auto* other = new TTreeView(form.get());
    other->SetParent(form.get());
    KyDirTreeView network(other, *module);
    network.Fill("Reports", *include, true, 2, *exclude);
    TTreeNode* netTop = other->Items()->GetFirstNode();
    EXPECT_EQ(ChildTexts(netTop), (std::vector<std::string>{"Windows Network"}));
    EXPECT_EQ(netTop->Item(0)->StateIndex(), kNoStateImage) << "a ROOT row has no tick box";
}

TEST_F(KyDirTreeViewTest, OpeningANodeLoadsTwoLevelsAndABracketedDriveGivesItsLetter) {
    auto include = Entries("DescInclude", {});
    auto exclude = Entries("DescExclude", {});
    view->Fill("Reports", *include, false, 2, *exclude);
    // Drops the questions of the fill, so that what Asked returns below comes from opening the
    // drive.
    ForgetAsked();
    TTreeNode* drive = Node({"(C:) System"});
    // The caption "(C:) System" is turned into "C:" for the question. Its rows give Docs and Temp,
    // and the second level then asks for "C:\Docs", which gives A and B.
    drive->Expand(false);
    EXPECT_TRUE(drive->Expanded());
    EXPECT_EQ(ChildTexts(drive), (std::vector<std::string>{"Docs", "Temp"}))
        << "a name holding a double quote is skipped";
    EXPECT_EQ(ChildTexts(Node({"(C:) System", "Docs"})), (std::vector<std::string>{"A", "B"}));
    // The rows do hold A1 below A, so a count of 0 comes from the depth limit and not from an
    // empty folder.
    EXPECT_EQ(Node({"(C:) System", "Docs", "A"})->Count(), 0) << "nothing deeper than two levels";
    // Kept in one variable because std::find needs both iterators from the same vector.
    const std::vector<std::string> asked = Asked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "KyTestFolders DIRECTORY C:"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "KyTestFolders DIRECTORY C:\\Docs"),
              asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "KyTestFolders DIRECTORY C:\\Docs\\A"),
              asked.end());
    // The name with the quote would have been part of a second-level question had it not been
    // skipped first.
    for (const std::string& line : asked)
        EXPECT_EQ(line.find('"'), std::string::npos) << line;
    // The skipped folder leaves its name in the application log, so its absence from the tree can
    // be traced.
    EXPECT_NE(ReadWinFile(AppLogFile()).find("Bad\"name"), std::string::npos);

    // A bracketed caption gives its drive letter, a caption without brackets is used as it is, and
    // lower levels are joined with backslashes: "C:" plus Docs plus A gives "C:\Docs\A". The top
    // node stands for no folder and gives an empty path.
    EXPECT_EQ(view->NodePath(drive), "C:");
    EXPECT_EQ(view->NodePath(Node({"(C:) System", "Docs", "A"})), "C:\\Docs\\A");
    EXPECT_EQ(view->NodePath(Node({"Documents"})), "Documents");
    EXPECT_EQ(view->NodePath(tree->Items()->GetFirstNode()), "");
}

TEST_F(KyDirTreeViewTest, AFillTicksTheListedFoldersExceptExcludedOnes) {
    auto include = Entries("DescInclude", {"C:\\Docs"});
    auto exclude = Entries("DescExclude", {"C:\\Docs\\B"});
    view->Fill("Reports", *include, false, 2, *exclude);
    // Docs below is found without opening the drive: the fill itself loads the way to a listed
    // folder. A takes its tick from Docs, B loses it through its own exclude entry, and the drive
    // above stays unticked.
    EXPECT_EQ(Node({"(C:) System"})->StateIndex(), kStateUnticked);
    EXPECT_EQ(Node({"(C:) System", "Docs"})->StateIndex(), kStateTicked);
    EXPECT_EQ(Node({"(C:) System", "Docs", "A"})->StateIndex(), kStateTicked);
    EXPECT_EQ(Node({"(C:) System", "Docs", "B"})->StateIndex(), kStateUnticked);
    EXPECT_EQ(Node({"(C:) System", "Temp"})->StateIndex(), kStateUnticked);

    // Mode 0 for the zone shown already asks nothing; mode 2 builds the ticks again.
    ForgetAsked();
    // An empty list passed with mode 0 must leave the tick on Docs, which proves that the ticks
    // were not worked out again.
    auto none = Entries("DescInclude", {});
    view->Fill("Reports", *none, false, 0, *exclude);
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(Node({"(C:) System", "Docs"})->StateIndex(), kStateTicked);
    view->Fill("Reports", *none, false, 2, *exclude);
    EXPECT_EQ(Node({"(C:) System", "Docs"})->StateIndex(), kStateUnticked);
    EXPECT_EQ(Node({"(C:) System"})->Count(), 2) << "loaded nodes are kept";
}

TEST_F(KyDirTreeViewTest, AnEntryNoSourceOffersNowStaysAndShowsAsAMarkedNode) {
    // The first path lies on an offered drive but in a folder with no row, the second on a drive
    // with no root row. Docs is the ordinary folder to compare with.
    auto include = Entries("DescInclude", {"C:\\Gone\\x", "Z:\\away", "C:\\Docs"});
    auto exclude = Entries("DescExclude", {"\\\\srv\\missing"}, "KyNetwork");
    view->Fill("Reports", *include, false, 2, *exclude);
    // Filling must not prune the lists: an entry that no source offers at the moment may be
    // offered again later, and dropping it would change the zone.
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"C:\\Gone\\x", "Z:\\away", "C:\\Docs"}));
    EXPECT_EQ(Titles(*exclude), (std::vector<std::string>{"\\\\srv\\missing"}));
    struct Case {
        const char* path;
        int state;
    };
    for (const Case& c : {Case{"C:\\Gone\\x", kStateTicked}, Case{"Z:\\away", kStateTicked},
                          Case{"\\\\srv\\missing", kStateUnticked}}) {
        // The whole path is the caption of a single node directly below the top, so the lookup has
        // one step even for "C:\Gone\x".
        TTreeNode* node = Node({c.path});
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_TRUE(view->IsMissingEntryNode(node)) << c.path;
        EXPECT_EQ(node->Level(), 1) << c.path;
        // The tick tells which list the entry is in: includes are ticked, the exclude is not.
        EXPECT_EQ(node->StateIndex(), c.state) << c.path;
        EXPECT_EQ(view->NodePath(node), c.path) << c.path;
        EXPECT_NE(node->ImageIndex(), Node({"(C:) System"})->ImageIndex()) << c.path;
    }
    EXPECT_FALSE(view->IsMissingEntryNode(Node({"(C:) System", "Docs"})));

    // In a new zone a click on a marked include removes it, as for any folder.
    ClickTick(Node({"Z:\\away"}));
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"C:\\Gone\\x", "C:\\Docs"}));
    EXPECT_TRUE(view->Changed);

    // In an existing zone a marked stored include can go too: only the administrator can
    // tell a folder gone for good. A new fill drops old marks.
    auto stored = Entries("DescInclude", {"Z:\\away", "C:\\Docs"});
    auto none = Entries("DescExclude", {});
    view->Fill("Reports", *stored, false, 3, *none);
    // The same zone caption is filled again, yet the mark of the earlier list is gone, because the
    // new list does not hold that entry.
    EXPECT_EQ(Node({"C:\\Gone\\x"}), nullptr);
    EXPECT_EQ(view->InitialIncludeCount, 2);
    // Z:\away is the first of two stored entries. Removing it shortens the list and takes the
    // count from 2 to 1, so C:\Docs, now first, is still covered by the count.
    ClickTick(Node({"Z:\\away"}));
    EXPECT_EQ(Titles(*stored), (std::vector<std::string>{"C:\\Docs"}));
    EXPECT_EQ(Node({"Z:\\away"})->StateIndex(), kStateUnticked);
    EXPECT_EQ(view->InitialIncludeCount, 1) << "the stored folder after it stays protected";
    EXPECT_TRUE(view->Changed);
    // The refused click proves that protection still holds for C:\Docs after the entry before it
    // was removed.
    ClickTick(Node({"(C:) System", "Docs"}));
    EXPECT_EQ(Titles(*stored), (std::vector<std::string>{"C:\\Docs"}));
    // The node stays in the tree after being unticked, so it can be clicked again; its entry is
    // added at the end of the list, behind the stored one.
    ClickTick(Node({"Z:\\away"}));
    EXPECT_EQ(Titles(*stored), (std::vector<std::string>{"C:\\Docs", "Z:\\away"}))
        << "ticked again, it comes back as a new entry";
    EXPECT_EQ(Node({"Z:\\away"})->StateIndex(), kStateTicked);
}

TEST_F(KyDirTreeViewTest, StoredFoldersOfAnExistingZoneCannotBeUnticked) {
    auto include = Entries("DescInclude", {"C:\\Docs"});
    auto exclude = Entries("DescExclude", {});
    view->Fill("Reports", *include, false, 3, *exclude);
    EXPECT_EQ(view->InitialIncludeCount, 1);

    // The click is refused without touching the list, the tick or Changed, so the zone does not
    // look edited.
    ClickTick(Node({"(C:) System", "Docs"}));
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"C:\\Docs"}));
    EXPECT_EQ(Node({"(C:) System", "Docs"})->StateIndex(), kStateTicked);
    EXPECT_FALSE(view->Changed);

    // Protection covers the stored entry itself, not what lies in it. A is ticked through Docs and
    // has no entry to remove, so unticking it adds an exclude.
    ClickTick(Node({"(C:) System", "Docs", "A"}));
    EXPECT_EQ(Titles(*exclude), (std::vector<std::string>{"C:\\Docs\\A"}));
    EXPECT_EQ(Node({"(C:) System", "Docs", "A"})->StateIndex(), kStateUnticked);
    EXPECT_TRUE(view->Changed);

    // Ticking A again removes the exclude and adds no include, because Docs already takes it in.
    ClickTick(Node({"(C:) System", "Docs", "A"}));
    EXPECT_TRUE(Titles(*exclude).empty());
    EXPECT_EQ(Node({"(C:) System", "Docs", "A"})->StateIndex(), kStateTicked);
}

TEST_F(KyDirTreeViewTest, TickingAndUntickingTwiceInANewZoneGivesTheListsBack) {
    auto include = Entries("DescInclude", {});
    auto exclude = Entries("DescExclude", {});
    view->Fill("Reports", *include, false, 2, *exclude);
    // With empty lists the fill loads nothing below the drive, so Docs does not exist as a node
    // until the drive is opened.
    Node({"(C:) System"})->Expand(false);
    // This pointer is used again after several clicks, which relies on a click changing ticks
    // without rebuilding nodes.
    TTreeNode* docs = Node({"(C:) System", "Docs"});
    ClickTick(docs);
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"C:\\Docs"}));
    // The tick on Docs is passed on to the loaded folders below it, while the list gets the single
    // entry C:\Docs.
    EXPECT_EQ(Node({"(C:) System", "Docs", "B"})->StateIndex(), kStateTicked);
    ClickTick(Node({"(C:) System", "Docs", "B"}));
    EXPECT_EQ(Titles(*exclude), (std::vector<std::string>{"C:\\Docs\\B"}));
    ClickTick(Node({"(C:) System", "Docs", "B"}));
    // B is back in before Docs is unticked, so neither list has an entry left over.
    ClickTick(docs);
    EXPECT_TRUE(Titles(*include).empty());
    EXPECT_TRUE(Titles(*exclude).empty());
    EXPECT_EQ(docs->StateIndex(), kStateUnticked);

    // A press beside the tick box, or with clicks switched off, changes nothing.
    const TRect box = docs->StateRect();
    // Same row, but 40 pixels to the right of the box's edge, so the height cannot be the reason
    // for the press being ignored.
    tree->MouseDown(mbLeft, box.Right + 40, box.Centre().Y);
    EXPECT_TRUE(Titles(*include).empty());
    view->Fill("Reports", *include, false, 1, *exclude);
    ClickTick(Node({"(C:) System", "Docs"}));
    EXPECT_TRUE(Titles(*include).empty());
}

// A folder's tick follows what the walk will do: unticked inside a ticked folder it is left
// out, ticked outside every ticked folder it is taken in, whatever was clicked before.
TEST_F(KyDirTreeViewTest, TheListsFollowTheTicksWhateverTheOrderOfTheClicks) {
    struct Click {
        std::vector<std::string> node;
    };
    const std::vector<std::string> docs = {"(C:) System", "Docs"};
    const std::vector<std::string> a = {"(C:) System", "Docs", "A"};
    // The clicks are node paths pressed in order, starting from empty lists; include and exclude
    // are the lists expected after the last one.
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> clicks;
        std::vector<std::string> include;
        std::vector<std::string> exclude;
        int stateOfA;
    };
    // In the first case A gets its own include entry, then Docs is ticked, then A is unticked. By
    // the end that include entry must be gone and an exclude entry must stand in its place; if
    // both stayed, the lists would contradict each other. The third case is the reverse: the
    // exclude made while Docs was ticked must give way to an include of A alone.
    const Case cases[] = {
        {"A, then its folder, then A again: A is left out",
         {a, docs, a},
         {"C:\\Docs"},
         {"C:\\Docs\\A"},
         kStateUnticked},
        {"and A once more: in again, through its folder",
         {a, docs, a, a},
         {"C:\\Docs"},
         {},
         kStateTicked},
        {"the folder, A out, the folder out, A in: A alone",
         {docs, a, docs, a},
         {"C:\\Docs\\A"},
         {},
         kStateTicked},
        {"the folder, A out, A in: the folder alone", {docs, a, a}, {"C:\\Docs"}, {}, kStateTicked},
    };
    for (const Case& c : cases) {
        auto include = Entries("DescInclude", {});
        auto exclude = Entries("DescExclude", {});
        // Without this, nodes loaded in the previous case would be kept by the fill, and the cases
        // would not start alike.
        view->Clear();
        view->Fill("Reports", *include, false, 2, *exclude);
        Node({"(C:) System"})->Expand(false);
        // The node is looked up again for each click by its path, so no pointer is held from one
        // click to the next.
        for (const auto& path : c.clicks)
            ClickTick(Node(path));
        EXPECT_EQ(Titles(*include), c.include) << c.name;
        EXPECT_EQ(Titles(*exclude), c.exclude) << c.name;
        EXPECT_EQ(Node(a)->StateIndex(), c.stateOfA) << c.name;
        // A fill of the stored lists shows the same ticks.
        view->Fill("Reports", *include, false, 2, *exclude);
        // Clicks update the ticks step by step, while a fill works them out from the lists.
        // Agreement between the two shows that the lists alone carry the whole state.
        EXPECT_EQ(Node(a)->StateIndex(), c.stateOfA) << c.name << ", filled again";
    }
}

// A load lets window messages run; what a handler asks of the tree meanwhile never frees a
// node the load still holds, and a press on a tick box waits for the ticks to be the lists'.
TEST_F(KyDirTreeViewTest, WhatHandlersAskDuringALoadWaitsForItToReturn) {
    auto include = Entries("DescInclude", {"C:\\Docs", "C:\\Temp"});
    auto exclude = Entries("DescExclude", {});
    // This first fill loads the nodes, so that the press during the second fill has a tick box to
    // hit.
    view->Fill("Reports", *include, false, 2, *exclude);
    ASSERT_NE(Node({"(C:) System", "Docs"}), nullptr);

    // A press that would shorten the include list, while the lists are shown again.
    bool pressed = false;
    // The action is queued before Fill is called, as Fill is what runs it. It captures locals by
    // reference, which is fine because it has run by the time Fill returns.
    DuringLoad([&] { pressed = ClickTickBox(*tree, Node({"(C:) System", "Docs"})); });
    view->Fill("Reports", *include, false, 2, *exclude);
    // Without this check the test would also pass if the press had not been made at all.
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"C:\\Docs", "C:\\Temp"}));
    EXPECT_EQ(Node({"(C:) System", "Docs"})->StateIndex(), kStateTicked);

    // A clear asked meanwhile (a new run of the wizard) empties the tree once the load is back.
    DuringLoad([&] { view->Clear(); });
    view->Fill("Reports", *include, false, 2, *exclude);
    // The request was made inside the load and is carried out by the time the outer Fill returns,
    // so the caller finds an empty tree and a view that no longer works.
    EXPECT_EQ(tree->Items()->Count(), 0);
    EXPECT_FALSE(view->Filled);
    EXPECT_FALSE(view->Working());

    // A fill for another zone asked meanwhile follows the one running.
    auto other = Entries("DescInclude", {"C:\\Temp"});
    auto none = Entries("DescExclude", {});
    // The inner request carries its own lists. When the outer call returns, the tree shows Letters
    // and not the zone that call was made for.
    DuringLoad([&] { view->Fill("Letters", *other, false, 2, *none); });
    view->Fill("Reports", *include, false, 2, *exclude);
    ASSERT_NE(tree->Items()->GetFirstNode(), nullptr);
    EXPECT_EQ(tree->Items()->GetFirstNode()->Text(), "Letters");
    EXPECT_TRUE(view->Filled);
    EXPECT_EQ(view->RootCaption, "Letters");
    EXPECT_EQ(Node({"(C:) System", "Temp"})->StateIndex(), kStateTicked);
    // Docs is loaded beside Temp because both lie on the drive, but Letters does not list it; a
    // tick here would be left over from Reports.
    EXPECT_EQ(Node({"(C:) System", "Docs"})->StateIndex(), kStateUnticked);
    // The lists of the overtaken fill keep their entries.
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"C:\\Docs", "C:\\Temp"}));
}

TEST_F(KyDirTreeViewTest, AUncIncludeAddsItsServerAndTicksTheShare) {
    auto include = Entries("DescInclude", {"\\\\srv\\share"}, "KyNetwork");
    auto exclude = Entries("DescExclude", {});
    view->Fill("Reports", *include, false, 2, *exclude);
    // No root row offers this server, and the fill is not for the network; the node comes from the
    // include entry, cut down to its server part.
    TTreeNode* server = Node({"\\\\srv"});
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->StateIndex(), kNoStateImage);
    // The rows give share before other, so the tree does not simply keep the order of the source.
    EXPECT_EQ(ChildTexts(server), (std::vector<std::string>{"other", "share"}));
    EXPECT_EQ(Node({"\\\\srv", "share"})->StateIndex(), kStateTicked);
    EXPECT_EQ(Node({"\\\\srv", "other"})->StateIndex(), kStateUnticked);
    EXPECT_EQ(view->NodePath(Node({"\\\\srv", "share"})), "\\\\srv\\share");
    // The fill goes two levels below the server, which is why sub is there without opening the
    // share.
    EXPECT_EQ(view->NodePath(Node({"\\\\srv", "share", "sub"})), "\\\\srv\\share\\sub");
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"\\\\srv\\share"}));

    // A server name holding a double quote never reaches a command.
    ForgetAsked();
    auto odd = Entries("DescInclude", {"\\\\s\"rv\\x"}, "KyNetwork");
    view->Fill("Other", *odd, false, 2, *exclude);
    for (const std::string& line : Asked())
        EXPECT_EQ(line.find('"'), std::string::npos) << line;
    // The entry is not asked for, but it stays in the caller's list unchanged.
    EXPECT_EQ(Titles(*odd), (std::vector<std::string>{"\\\\s\"rv\\x"}));
}

TEST_F(KyDirTreeViewTest, AStopDuringAnUpdateIsNotClearedByTheTree) {
    auto include = Entries("DescInclude", {"C:\\Docs"});
    auto exclude = Entries("DescExclude", {});
    module->ProcessState = PRC_STATE_UPDATE;
    // The flag is set beforehand, as if a person had stopped the running update before the tree
    // was filled.
    ProcessStopFlag = true;
    view->Fill("Reports", *include, false, 2, *exclude);
    EXPECT_TRUE(ProcessStopFlag);
    // The one node is the top one with the zone's caption; the fill gives up before the first
    // question.
    EXPECT_EQ(tree->Items()->Count(), 1) << "no source was asked";
    EXPECT_EQ(Titles(*include), (std::vector<std::string>{"C:\\Docs"}));
    // The handlers are called directly to show that neither a press nor a double click on the tree
    // resets the flag during an update.
    view->TreeMouseDown(tree, mbLeft, 0, 0, 0);
    view->TreeDblClick(tree);
    EXPECT_TRUE(ProcessStopFlag);

    module->ProcessState = PRC_STATE_NOTHING;
    // Removes the bare top node left by the stopped fill, so that the next one starts from
    // nothing.
    view->Clear();
    view->Fill("Reports", *include, false, 2, *exclude);
    // With no update running the flag belongs to nobody else, so the fill resets it and loads
    // normally.
    EXPECT_FALSE(ProcessStopFlag);
    EXPECT_EQ(Node({"(C:) System", "Docs"})->StateIndex(), kStateTicked);
}

} // namespace
