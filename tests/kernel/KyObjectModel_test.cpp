/*
 * Exercises the in-memory object model: objects with a header, lists that own them, lists of plain
 * IDs and text blocks found by position. The list tests add a few items, change the list and then
 * check order, counts and which destructors ran, since a list deletes what it holds unless an item
 * is taken out first. Message boxes end in a shared record, so a test that reads it first clears
 * it and sets the answer a box gets. For long ID lists, a plain vector changed in step is the
 * model the list must match.
 */
#include "kernel/KyClassAdapter.h"
#include "kernel/KyObjects.h"
#include "kernel/KyTextBlock.h"
#include "kernel/TIDList.h"
#include "platform/win/MessageSink.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// An item whose destructor must run when its list deletes it.
struct Tracked : KyObject {
    Tracked(const std::string& name, int* deaths) : KyObject(name), Deaths(deaths) {}
    // The counter lives outside the object so that it can be read after the delete; it must
    // outlive every Tracked that points at it.
    ~Tracked() { ++*Deaths; }
    std::string Payload = std::string(100, 'x');
    int* Deaths;
};

TEST(KyObject, ConstructorsSetWhatTheyAreNotGivenToTheDefaults) {
    const KyObject named("n");
    EXPECT_EQ(named.Id, 0);
    EXPECT_EQ(named.Flags, 0);
    EXPECT_EQ(named.Status, 1);
    KyObject source(7, "src");
    source.Title = "t";
    source.Flags = 0x4000;
    source.Status = 0;
    // The copy made from a pointer takes Name, Title and Flags only: source has Id 7 and Status 0,
    // yet header ends with Id 0 and Status 1.
    const KyObject header(&source);
    EXPECT_EQ(header.Name, "src");
    EXPECT_EQ(header.Title, "t");
    EXPECT_EQ(header.Flags, 0x4000);
    EXPECT_EQ(header.Id, 0);
    EXPECT_EQ(header.Status, 1);
}

TEST(KyObject, SetErrorShowsItsTextCaptionedError) {
    ClearRecordedMessages();
    AnswerMessageBoxes(IDOK);
    KyObject item("x");
    item.SetError(147);
    EXPECT_EQ(item.Status, 147);
    EXPECT_TRUE(RecordedMessages().empty());
    item.SetError(0, "Configuration failed !");
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].Caption, "Error");
    EXPECT_EQ(RecordedMessages()[0].Text, "Configuration failed !");
}

TEST(KyObjAdapter, LookupsAndBounds) {
    KyObjects list("L");
    EXPECT_EQ(list.Get(0), nullptr);
    list.Delete(5); // past the end: nothing
    list.Add(new KyObject(1, "a"));
    list.Add(new KyObject(2, "b"));
    list.Add(new KyObject(3, "a"));
    // A null item is refused with -1 and leaves no empty slot, so the count below is still 3.
    EXPECT_EQ(list.Add(nullptr), -1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Find("a")->Id, 1) << "the first of two equal names";
    EXPECT_EQ(list.Find("A"), nullptr) << "names compare byte for byte";
    EXPECT_EQ(list.FindById(3)->Name, "a");
    EXPECT_EQ(list.FindById(9), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);
    // The two ends differ: an index past the end gives null, a negative one throws.
    EXPECT_THROW(list.Get(-1), EListError);
}

TEST(KyClassAdapter, DeletesItemsWithTheirOwnDestructor) {
    int deaths = 0;
    {
        KyClassAdapter<Tracked> list("T");
        for (const char* name : {"a", "b", "c", "d"})
            list.Add(new Tracked(name, &deaths));
        list.Delete(1);
        EXPECT_EQ(deaths, 1);
        Tracked* kept = list.Get(0);
        // Remove hands the item back alive: deaths stays at 1 and the test must delete kept
        // itself.
        list.Remove(kept);
        Tracked stranger("s", &deaths);
        list.Remove(&stranger); // not in the list: nothing happens
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(deaths, 1);
        delete kept;
        EXPECT_EQ(deaths, 2);
        KyObjAdapter& base = list;
        base.Delete(0); // through the base the item still dies as a Tracked
        EXPECT_EQ(deaths, 3);
    }
    // Locals die in reverse order: stranger first, which makes 4, then list, which deletes its
    // last item "d" and makes 5.
    EXPECT_EQ(deaths, 5) << "the list's end deleted the last item; the stranger died on its own";
}

TEST(KyClassAdapter, ClearDeletesFrontFirstWithTheListAlreadyEmpty) {
    // Each item notes its name and what its list holds while it dies.
    struct Noted : KyObject {
        Noted(const std::string& name, const KyObjAdapter& list, std::vector<std::string>& notes)
            : KyObject(name), List(list), Notes(notes) {}
        ~Noted() { Notes.push_back(Name + ":" + std::to_string(List.Count())); }
        const KyObjAdapter& List;
        std::vector<std::string>& Notes;
    };
    // Declared before list so that it is destroyed after it: "d" is still in the list at the end
    // of the test, and its destructor writes here.
    std::vector<std::string> notes;
    KyClassAdapter<Noted> list;
    for (const char* name : {"a", "b", "c"})
        list.Add(new Noted(name, list, notes));
    // Every destructor sees a count of 0, so one that looks back at its list cannot meet an item
    // already deleted.
    list.Clear();
    EXPECT_EQ(notes, (std::vector<std::string>{"a:0", "b:0", "c:0"}));
    EXPECT_EQ(list.Count(), 0);
    list.Add(new Noted("d", list, notes));
    EXPECT_EQ(list.Count(), 1) << "a cleared list takes items again";
}

TEST(KyClassAdapter, ClearListGivesItemsBack) {
    int deaths = 0;
    Tracked* item = new Tracked("a", &deaths);
    {
        KyClassAdapter<Tracked> list;
        list.Add(item);
        // Drops the pointers without deleting, so the end of the scope finds no item to delete and
        // ownership is back with the test.
        list.ClearList();
    }
    EXPECT_EQ(deaths, 0);
    delete item;
}

TEST(KyObjects, CopiesAndTitleLookups) {
    KyObjects mine;
    KyObject* first = new KyObject("n1");
    first->Title = "T1";
    mine.Add(first);
    KyObjects other;
    for (const auto& [name, title] : {std::pair{"n1", "T1"}, {"n1", "T2"}, {"n3", "T1"}}) {
        auto* item = new KyObject(name, 5);
        item->Title = title;
        item->Id = 99;
        other.Add(item);
    }
    // Only title "T1" is present at the start, so "n1"/"T1" and "n3"/"T1" are skipped and
    // "n1"/"T2" is the one item copied.
    mine.AddMissing(other);
    ASSERT_EQ(mine.Count(), 2) << "titles decide, not names";
    EXPECT_EQ(mine.Get(1)->Title, "T2");
    EXPECT_EQ(mine.Get(1)->Id, 0) << "a copy takes the header only";
    EXPECT_EQ(mine.Get(1)->Flags, 5);
    EXPECT_EQ(mine.IndexOf("n1", "T2"), 1);
    EXPECT_EQ(mine.IndexOf("n1", "T9"), -1);
    // Name and title must both match the same item: "T2" is in the list, but under "n1".
    EXPECT_FALSE(mine.DeleteItem("n3", "T2"));
    EXPECT_EQ(mine.Count(), 2);
    EXPECT_TRUE(mine.DeleteItem("n1", "T2"));
    EXPECT_EQ(mine.FindByTitle("T2"), nullptr);
    // Assign replaces: one item was left in mine, and the count afterwards is 3, not 4.
    mine.Assign(other);
    EXPECT_EQ(mine.Count(), 3);
    EXPECT_EQ(mine.Get(2)->Name, "n3");
}

TEST(TIDList, GetPastTheEndWarnsAndGivesZero) {
    ClearRecordedMessages();
    AnswerMessageBoxes(IDOK);
    TIDList ids;
    ids.Add(42);
    EXPECT_EQ(ids.Get(0), 42);
    // The 0 given here cannot be told from a stored ID 0; only the message marks the bad index.
    EXPECT_EQ(ids.Get(1), 0);
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].Text, "TIDList:: Index out of bounds !");
    EXPECT_THROW(ids.Get(-1), EListError);
}

TEST(TIDList, AddUniqueKeepsOneOfEach) {
    TIDList ids;
    ids.Add(-5);
    ids.AddUnique(-5);
    ids.AddUnique(0x7FFFFFFF);
    TIDList other;
    for (const int id : {3, -5, 3, 0})
        other.Add(id);
    // Of 3, -5, 3 and 0 only the first 3 and the 0 are new, and they are appended in the order
    // met. The result is 4, not the two IDs added.
    EXPECT_EQ(ids.AddUniqueFrom(other), 4);
    ASSERT_EQ(ids.Count(), 4);
    EXPECT_EQ(ids.Get(0), -5);
    EXPECT_EQ(ids.Get(1), 0x7FFFFFFF);
    EXPECT_EQ(ids.Get(2), 3);
    EXPECT_EQ(ids.Get(3), 0);
}

// A long list answers AddUnique from a set beside it; every other change of the list must
// leave the next AddUnique as right as a scan of the list would be.
TEST(TIDList, AddUniqueOnALongListFollowsEveryOtherChange) {
    using Change = std::function<void(TIDList&, std::vector<int>&)>;
    const auto fill = [](TIDList& ids, std::vector<int>& model) {
        for (int id = 1; id <= 100; ++id) {
            ids.AddUnique(id);
            ids.AddUnique(id);
            model.push_back(id);
        }
    };
    const std::vector<std::pair<std::string, Change>> cases = {
        {"nothing else", [](TIDList&, std::vector<int>&) {}},
        {"put",
         [](TIDList& ids, std::vector<int>& model) {
             // Index 10 holds ID 11: from here on 11 is gone and must be accepted again, while 500
             // must be refused.
             ids.Put(10, 500);
             model[10] = 500;
         }},
        {"add",
         [](TIDList& ids, std::vector<int>& model) {
             ids.Add(700);
             model.push_back(700);
         }},
        {"delete",
         [](TIDList& ids, std::vector<int>& model) {
             // ID 1 leaves the list, so a later AddUnique(1) must append it at the end.
             ids.Delete(0);
             model.erase(model.begin());
         }},
        {"clear and refill",
         [](TIDList& ids, std::vector<int>& model) {
             ids.Clear();
             model.clear();
             for (int id = 200; id < 300; ++id) {
                 ids.Add(id);
                 model.push_back(id);
             }
         }},
        {"assign",
         [](TIDList& ids, std::vector<int>& model) {
             model.assign(60, 0);
             for (int i = 0; i < 60; ++i)
                 model[static_cast<size_t>(i)] = 1000 + i;
             ids.Assign(model);
         }},
        {"swap",
         [](TIDList& ids, std::vector<int>& model) {
             TIDList other;
             model.clear();
             for (int id = 5000; id < 5040; ++id) {
                 other.Add(id);
                 model.push_back(id);
             }
             ids.Swap(other);
         }},
    };
    for (const auto& [name, change] : cases) {
        TIDList ids;
        std::vector<int> model;
        fill(ids, model);
        change(ids, model);
        // IDs the change took out, IDs it put in, and IDs never there.
        for (const int id : {1, 2, 11, 500, 700, 250, 1030, 5020, 9999, 9999}) {
            // 9999 comes twice, so the second call must find what the first has just added.
            ids.AddUnique(id);
            if (std::find(model.begin(), model.end(), id) == model.end())
                model.push_back(id);
        }
        EXPECT_EQ(ids.Ids(), model) << name;
    }
}

TEST(TIDList, AssignedIdsReadBackAndRiseWhenEachIsGreater) {
    const std::vector<std::pair<std::vector<int>, bool>> cases = {
        {{}, true},      {{7}, true},     {{-3, 0, 0x7FFFFFFF}, true},
        {{1, 1}, false}, {{2, 1}, false}, {{1, 2, 3, 2}, false},
    };
    for (const auto& [list, rising] : cases) {
        TIDList ids;
        ids.Add(99); // replaced
        ids.Assign(list);
        EXPECT_EQ(ids.Ids(), list);
        // Rising is strict: equal neighbours as in 1, 1 make it false, while an empty list and a
        // single ID count as rising.
        EXPECT_EQ(ids.Rising(), rising) << ids.Count();
    }
    // Two lists swapped exchange their IDs.
    TIDList one;
    one.Add(4);
    TIDList other;
    other.Swap(one);
    EXPECT_EQ(one.Count(), 0);
    ASSERT_EQ(other.Count(), 1);
    EXPECT_EQ(other.Get(0), 4);
}

// A block's start is its Id too, so a list of blocks finds the block that starts at a
// position; a position inside a block finds none.
TEST(KyTextBlock, AListFindsABlockByItsStart) {
    KyClassAdapter<KyTextBlock> blocks;
    // Added out of position order, so the lookup cannot lean on the order of the blocks.
    blocks.Add(new KyTextBlock("", 40, 3));
    blocks.Add(new KyTextBlock("extract", 12, 5));
    blocks.Add(new KyTextBlock("", 0, 4));
    struct Case {
        int position;
        const char* title; // nullptr: no block starts there
        int length;
    };
    const std::vector<Case> cases = {
        {12, "extract", 5}, {0, "", 4}, {40, "", 3}, {13, nullptr, 0}, {-1, nullptr, 0}};
    for (const Case& c : cases) {
        // FindById gives the base type; the cast is valid because blocks holds KyTextBlock items
        // only.
        const auto* found = static_cast<const KyTextBlock*>(blocks.FindById(c.position));
        if (!c.title) {
            EXPECT_EQ(found, nullptr) << c.position;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.position;
        EXPECT_EQ(found->Position, c.position);
        EXPECT_EQ(found->Title, c.title) << c.position;
        EXPECT_EQ(found->Length, c.length) << c.position;
    }
}

} // namespace
