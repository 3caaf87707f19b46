// The bound on what one query's phrase checks may do, through the real search over an indexed
// zone of 1,600 documents with its Positions.KYP: a phrase with a prefix reads the text of every
// candidate and is refused where those are too many, so are phrases whose traces together
// are too many to judge; phrases, prefix phrases and prefix queries within the bound answer
// as they always did.
#include "core/KyDataModule.h"

#include "core/KyQueryProxy.h"
#include "tests/support/DataModuleZone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kDocuments = 1600;
// Every document holds them in this order.
const std::vector<std::string> kRow = {
    "apple",  "banana", "cherry", "grape", "lemon", "mango", "melon", "olive", "peach",  "pear",
    "quince", "raisin", "walnut", "fig",   "kiwi",  "lime",  "plum",  "yam",   "almond", "bean"};

// Even documents hold "cat dances slowly", odd ones "cat sleeps soundly"; one in 40 also "owl
// dozes"; all end in "daily", so every document holds cat and a word beginning with d.
std::string DocumentText(int i) {
    std::string text =
        std::string("The cat ") + (i % 2 == 0 ? "dances slowly" : "sleeps soundly") + " here. ";
    if (i % 40 == 0)
        text += "An owl dozes. ";
    for (const std::string& word : kRow)
        text += word + " ";
    return text + "unique" + std::to_string(i) + " daily.\r\n";
}

// Every phrase of two of the first words of the row, the second after the first: the next
// word's phrase is in every document, the others in none.
std::string PairsOfTheRow(size_t words) {
    std::string query;
    for (size_t a = 0; a < words; ++a)
        for (size_t b = a + 1; b < words; ++b)
            query += (query.empty() ? "\"" : " OR \"") + kRow[a] + " " + kRow[b] + "\"";
    return query;
}

class KyDataModulePhraseBudgetTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        for (int i = 0; i < kDocuments; ++i)
            folder.WriteFile("docs/f" + std::to_string(i / 400) + "/doc" + std::to_string(i) +
                                 ".txt",
                             DocumentText(i));
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
        ASSERT_TRUE(std::filesystem::exists(folder.Path("zones/zone/Positions.KYP")));
    }
};

TEST_F(KyDataModulePhraseBudgetTest, RefusesThePhrasesPastTheBoundAndAnswersTheOthersAsBefore) {
    struct Case {
        std::string name;
        std::string query;
        int status;
        int found;
    };
    const std::vector<Case> cases = {
        {"a word", "owl", 1, kDocuments / 40},
        {"two words", "cat dances", 1, kDocuments / 2},
        {"a prefix", "danc*", 1, kDocuments / 2},
        {"a prefix every document holds", "d*", 1, kDocuments},
        {"a phrase", "\"cat dances\"", 1, kDocuments / 2},
        {"a phrase no document holds", "\"dances cat\"", 1, 0},
        {"a prefix phrase of few documents", "\"owl d*\"", 1, kDocuments / 40},
        {"a prefix phrase of half the documents", "\"dances s*\"", 1, kDocuments / 2},
        {"a prefix phrase narrowed by a word", "\"cat d*\" unique8", 1, 1},
        {"phrases judged by their traces", "\"cat dances\" OR \"cat sleeps\" OR \"apple banana\"",
         1, kDocuments},
        {"a prefix phrase of every document", "\"cat d*\"", kQueryTooComplex, 0},
        {"a prefix phrase under OR", "owl OR \"cat da*\"", kQueryTooComplex, 0},
        {"a prefix phrase expanded", "EX:\"cat d*\"", kQueryTooComplex, 0},
        {"two prefix phrases of half the documents", "\"dances s*\" OR \"sleeps s*\"",
         kQueryTooComplex, 0},
        {"78 phrases of every document", PairsOfTheRow(13), 1, kDocuments},
        {"190 phrases of every document", PairsOfTheRow(20), kQueryTooComplex, 0},
    };
    KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
    for (const Case& c : cases) {
        KyQueryProxy proxy("QueryProxy", area, c.query);
        ASSERT_EQ(proxy.Status, 1) << c.name;
        proxy.ZoneName = "zone";
        EXPECT_EQ(module->Search(proxy), c.status) << c.name;
        if (c.status == 1) {
            EXPECT_EQ(proxy.Result.Count(), c.found) << c.name;
        }
    }
}

} // namespace
