/*
 * Fills a tree on a shown form and drives it by code, keys and mouse, checking node order,
 * opening, hit tests and selection. OnExpanding and OnChanging run before the step they announce
 * and can refuse it through their bool argument, while OnChange reports a selection that has
 * moved. ShownTree supplies the form and the tree; the watched fixture adds four nodes and logs
 * what was asked and what was changed, so each test can compare both logs with the final
 * selection.
 */
#include "platform/vcl/TTreeView.h"

#include "platform/vcl/Forms.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ShownTree {
    TForm form{nullptr};
    // The form is declared first because this initializer uses it as the owner.
    TTreeView* tree = new TTreeView(&form);
    ShownTree() {
        form.SetBounds(0, 0, 300, 400);
        tree->SetParent(&form);
        tree->SetBounds(0, 0, 300, 400);
        form.Show();
    }
    // Gives the direct children only, in their present order, so sorting shows up in the result.
    std::vector<std::string> Texts(TTreeNode* parent) const {
        std::vector<std::string> texts;
        for (int i = 0; i < parent->Count(); ++i)
            texts.push_back(parent->Item(i)->Text());
        return texts;
    }
};

TEST(TTreeViewTest, NodesLevelsAndSortingByText) {
    ShownTree shown;
    TTreeView* tree = shown.tree;
    TTreeNode* top = tree->Items()->AddChild(nullptr, "Top");
    for (const char* text : {"beta", "Alpha", "gamma"})
        tree->Items()->AddChild(top, text);
    EXPECT_EQ(shown.Texts(top), (std::vector<std::string>{"beta", "Alpha", "gamma"}));
    tree->SetSortType(stText);
    EXPECT_EQ(shown.Texts(top), (std::vector<std::string>{"Alpha", "beta", "gamma"}))
        << "letter case ignored";
    // The sort type stays in force: a node added later goes to its sorted place, here Delta
    // between beta and gamma, not to the end.
    tree->Items()->AddChild(top, "Delta");
    EXPECT_EQ(shown.Texts(top), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
    // Top and its four children; the count covers all levels.
    EXPECT_EQ(tree->Items()->Count(), 5);
    EXPECT_EQ(top->Level(), 0);
    EXPECT_EQ(top->Item(2)->Level(), 1);
    EXPECT_EQ(top->Item(2)->Parent(), top);
    // An index past the last child gives null instead of raising.
    EXPECT_EQ(top->Item(9), nullptr);
    top->Item(0)->Delete();
    EXPECT_EQ(shown.Texts(top), (std::vector<std::string>{"beta", "Delta", "gamma"}));
    tree->Items()->Clear();
    EXPECT_EQ(tree->Items()->Count(), 0);
    EXPECT_EQ(tree->Items()->GetFirstNode(), nullptr);
}

TEST(TTreeViewTest, OpeningRunsOnExpandingFirstWhichMayLoadOrRefuse) {
    ShownTree shown;
    TTreeView* tree = shown.tree;
    TTreeNode* top = tree->Items()->AddChild(nullptr, "Top");
    TTreeNode* lazy = tree->Items()->AddChild(top, "lazy");
    // Marks the node as one that can be opened while it has no children yet, so that they can be
    // loaded on demand; Count stays 0.
    lazy->SetHasChildren(true);
    EXPECT_TRUE(lazy->HasChildren());
    EXPECT_EQ(lazy->Count(), 0);
    std::vector<std::string> asked;
    bool allow = true;
    tree->OnExpanding = [&](TObject*, TTreeNode* node, bool& allowExpansion) {
        asked.push_back(node->Text());
        // The child is added before the node opens, and the Count check keeps a second opening
        // from loading it twice.
        if (node->Count() == 0 && node->Text() == "lazy")
            tree->Items()->AddChild(node, "loaded");
        allowExpansion = allow;
    };
    top->Expand(false);
    lazy->Expand(false);
    EXPECT_EQ(asked, (std::vector<std::string>{"Top", "lazy"}));
    EXPECT_TRUE(lazy->Expanded());
    EXPECT_EQ(shown.Texts(lazy), (std::vector<std::string>{"loaded"}));
    lazy->Expand(false);
    EXPECT_EQ(asked.size(), 2u) << "an open node does not open again";

    // Top has to be closed first, as an open node would not ask again and the refusal below would
    // go untested.
    tree->FullCollapse();
    EXPECT_FALSE(top->Expanded());
    allow = false;
    top->Expand(false);
    EXPECT_FALSE(top->Expanded());
}

TEST(TTreeViewTest, APressOnATickBoxSelectsTheNodeAndHitsItsStatePicture) {
    ShownTree shown;
    TTreeView* tree = shown.tree;
    TTreeNode* top = tree->Items()->AddChild(nullptr, "Top");
    TTreeNode* ticked = tree->Items()->AddChild(top, "ticked");
    TTreeNode* plain = tree->Items()->AddChild(top, "plain");
    ticked->SetStateIndex(kStateTicked);
    // The ticked node must be in view to have a rectangle, so its parent is opened and pending
    // messages are handled before any position is read.
    top->Expand(false);
    Application->ProcessMessages();
    EXPECT_EQ(ticked->StateIndex(), kStateTicked);
    EXPECT_TRUE(plain->StateRect().Empty()) << "a node without a state picture";

    std::vector<std::string> presses;
    tree->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState, int x, int y) {
        // The selection is read inside the handler, so "ticked" in the log shows that the press
        // had already moved it when the event ran.
        const TTreeNode* selected = tree->Selected();
        presses.push_back((selected ? selected->Text() : "-") + (button == mbLeft ? " left" : "") +
                          ((tree->GetHitTestInfoAt(x, y) & htOnStateIcon) ? " state" : ""));
    };
    const TRect box = ticked->StateRect();
    ASSERT_FALSE(box.Empty());
    tree->MouseDown(mbLeft, box.Centre().X, box.Centre().Y);
    EXPECT_EQ(ticked->StateIndex(), kStateTicked) << "only the program turns a tick";
    EXPECT_TRUE(ticked->Selected());
    // 30 to the right of the box is still on the same row but off the state picture, so the second
    // entry lacks " state".
    tree->MouseDown(mbLeft, box.Right + 30, box.Centre().Y);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0], "ticked left state");
    EXPECT_EQ(presses[1], "ticked left");
    // The three rows end well above 390, so this point is inside the tree but on no node.
    EXPECT_EQ(tree->GetHitTestInfoAt(box.Centre().X, 390), htNowhere);
    EXPECT_EQ(tree->GetNodeAt(box.Right + 30, box.Centre().Y), ticked);

    ticked->SetStateIndex(kNoStateImage);
    EXPECT_TRUE(ticked->StateRect().Empty());
    int doubles = 0;
    tree->OnDblClick = [&](TObject*) { ++doubles; };
    // The box was copied before the picture went away, so its numbers still point at the row.
    tree->DblClick(box.Right + 30, box.Centre().Y);
    EXPECT_EQ(doubles, 1);
}

// Top with apple, banana and cherry below it, open, and what the tree asks and reports: each
// move to another node is asked about (allowed as `allow` says), each move made is reported.
class TTreeViewWatchedTest : public testing::Test {
protected:
    // Members are set up in the order declared: the tree comes out of shown, and top is added to
    // that tree.
    ShownTree shown;
    TTreeView* tree = shown.tree;
    TTreeNode* top = tree->Items()->AddChild(nullptr, "Top");
    std::vector<std::string> asked, changed;
    bool allow = false;
    TTreeViewWatchedTest() {
        for (const char* text : {"apple", "banana", "cherry"})
            tree->Items()->AddChild(top, text);
        top->Expand(false);
        // Logs the node that the selection would move to, even when the move is then refused;
        // changed gets only the moves made.
        tree->OnChanging = [this](TObject*, TTreeNode* node, bool& allowChange) {
            asked.push_back(node->Text());
            allowChange = allow;
        };
        tree->OnChange = [this](TObject*, TTreeNode* node) { changed.push_back(node->Text()); };
    }
};

TEST_F(TTreeViewWatchedTest, KeysAskOnChangingBeforeMovingTheSelectionAndReportTheMove) {
    struct Case {
        const char* name;
        const char* from;
        int key;
        const char* to;
    };
    // The rows from top to bottom are Top, apple, banana, cherry. All four fit on one page, so
    // page down from apple ends at cherry and page up from cherry at Top, and the letter C jumps
    // to the node that begins with it.
    const std::vector<Case> cases = {
        {"down", "apple", VK_DOWN, "banana"},
        {"up", "banana", VK_UP, "apple"},
        {"left to the parent", "apple", VK_LEFT, "Top"},
        {"home", "cherry", VK_HOME, "Top"},
        {"end", "apple", VK_END, "cherry"},
        {"page down", "apple", VK_NEXT, "cherry"},
        {"page up", "cherry", VK_PRIOR, "Top"},
        {"a letter", "apple", 'C', "cherry"},
    };
    for (const Case& each : cases)
        for (const bool allowed : {false, true}) {
            TTreeNode* from = nullptr;
            for (int i = 0; i < top->Count(); ++i)
                if (top->Item(i)->Text() == each.from)
                    from = top->Item(i);
            // Top is not among its own children, so a search without result stands for Top itself.
            tree->SetSelected(from ? from : top);
            // Cleared after the starting node is selected, so that the logs hold only what the key
            // causes.
            asked.clear();
            changed.clear();
            allow = allowed;
            tree->KeyDown(each.key);
            EXPECT_EQ(asked, (std::vector<std::string>{each.to})) << each.name;
            // A refused key must still have asked, yet leaves the selection where it was.
            EXPECT_EQ(tree->Selected()->Text(), allowed ? each.to : each.from)
                << each.name << (allowed ? " allowed" : " refused");
            EXPECT_EQ(changed,
                      allowed ? std::vector<std::string>{each.to} : std::vector<std::string>{})
                << each.name << ": reported after a move, never for selecting in code";
        }
    EXPECT_TRUE(top->Expanded()) << "a refused Left does not close the node either";
}

TEST_F(TTreeViewWatchedTest, ADragMovesTheSelectionOnlyAsFarAsItsPress) {
    Application->ProcessMessages();
    const int x = 150;
    // Walks down the column at x until the named node is hit, then goes 2 further so that the
    // point lies inside the row and not on its upper edge.
    const auto rowOf = [&](const char* text) {
        for (int y = 0; y < 400; ++y)
            if (const TTreeNode* node = tree->GetNodeAt(x, y); node && node->Text() == text)
                return y + 2;
        // The lambda has to return a number, so it records a failure and goes on instead of using
        // a fatal assertion.
        ADD_FAILURE() << "no row for " << text;
        return 0;
    };
    struct Case {
        const char* name;
        const char* press;
        const char* release;
        bool allowed;
        std::vector<std::string> asked;
        const char* selected;
    };
    // Each case starts with apple selected. A press on apple moves nothing, so nothing is asked. A
    // press on banana asks once; if allowed, banana stays selected although the button is released
    // over cherry or Top.
    const std::vector<Case> cases = {
        {"from the selected node, refused", "apple", "cherry", false, {}, "apple"},
        {"from the selected node, allowed", "apple", "cherry", true, {}, "apple"},
        {"from another node, refused", "banana", "cherry", false, {"banana"}, "apple"},
        {"from another node, allowed", "banana", "cherry", true, {"banana"}, "banana"},
        {"up to the parent, allowed", "banana", "Top", true, {"banana"}, "banana"},
    };
    for (const Case& each : cases) {
        tree->SetSelected(top->Item(0));
        asked.clear();
        changed.clear();
        allow = each.allowed;
        tree->Drag(x, rowOf(each.press), x, rowOf(each.release));
        EXPECT_EQ(asked, each.asked) << each.name << ": only the press asks";
        EXPECT_EQ(tree->Selected()->Text(), each.selected) << each.name;
        // Apple is the starting node, so ending there means no move and no report; ending
        // elsewhere means exactly one report.
        EXPECT_EQ(changed, std::string(each.selected) == "apple"
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{each.selected})
            << each.name << ": the one move is reported";
    }
}

} // namespace
