// Random queries of words, prefixes and phrases under AND, OR, NOT and nested parentheses over a
// real zone of random texts, each answer compared with a plain evaluation of the query over the
// texts themselves: with the zone's phrase traces, with the stored texts alone, and after some
// documents left the zone.
#include "core/KyDataModule.h"

#include "core/KyQueryProxy.h"
#include "tests/support/DataModuleZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Words that the dictionary keeps as they are: no stop word, no ending to cut, none the
// beginning of another.
const std::vector<std::string> kWords = {"harbour", "lantern", "copper", "violin",
                                         "carbon",  "falcon",  "orchid", "pepper"};
// No document holds it.
const std::string kUnknown = "zqxwvut";

constexpr int kDocuments = 40;
constexpr int kQueries = 150;

struct Query {
    enum Kind { kWord, kPrefix, kPhrase, kAnd, kOr, kNot };
    Kind What = kWord;
    std::vector<std::string> Words; // a word, a prefix, or a phrase's words (the last a prefix
                                    // when PrefixLast)
    bool PrefixLast = false;
    std::vector<Query> Children;
};

bool HoldsAt(const std::vector<std::string>& text, size_t at, const std::string& word,
             bool prefix) {
    return at < text.size() &&
           (prefix ? text[at].compare(0, word.size(), word) == 0 : text[at] == word);
}

// The plain evaluation over one text's words.
bool Holds(const Query& query, const std::vector<std::string>& text) {
    switch (query.What) {
    case Query::kWord:
        return std::find(text.begin(), text.end(), query.Words[0]) != text.end();
    case Query::kPrefix:
        return std::any_of(text.begin(), text.end(), [&](const std::string& w) {
            return HoldsAt({w}, 0, query.Words[0], true);
        });
    case Query::kPhrase:
        for (size_t start = 0; start < text.size(); ++start) {
            bool all = true;
            for (size_t i = 0; i < query.Words.size() && all; ++i)
                all = HoldsAt(text, start + i, query.Words[i],
                              query.PrefixLast && i + 1 == query.Words.size());
            if (all)
                return true;
        }
        return false;
    case Query::kAnd:
        return std::all_of(query.Children.begin(), query.Children.end(),
                           [&](const Query& q) { return Holds(q, text); });
    case Query::kOr:
        return std::any_of(query.Children.begin(), query.Children.end(),
                           [&](const Query& q) { return Holds(q, text); });
    case Query::kNot:
        return !Holds(query.Children[0], text);
    }
    return false;
}

class QueryMaker {
public:
    explicit QueryMaker(uint32_t seed) : random_(seed) {}

    size_t Below(size_t n) { return static_cast<size_t>(random_() % n); }

    std::string Word() { return Below(12) == 0 ? kUnknown : kWords[Below(kWords.size())]; }

    Query Make(int depth) {
        Query query;
        const size_t pick = depth <= 0 ? Below(3) : Below(6);
        if (pick == 0) {
            query.What = Query::kWord;
            query.Words = {Word()};
        } else if (pick == 1) {
            query.What = Below(4) == 0 ? Query::kPrefix : Query::kPhrase;
            if (query.What == Query::kPrefix) {
                query.Words = {kWords[Below(kWords.size())].substr(0, 3)};
            } else {
                for (size_t i = 0, n = 2 + Below(2); i < n; ++i)
                    query.Words.push_back(Word());
                query.PrefixLast = Below(5) == 0;
                if (query.PrefixLast)
                    query.Words.back() = query.Words.back().substr(0, 3);
            }
        } else if (pick == 2) {
            query.What = Query::kPhrase;
            query.Words = {Word(), Word()};
        } else if (pick == 5) {
            query.What = Query::kNot;
            query.Children.push_back(Make(depth - 1));
        } else {
            query.What = pick == 3 ? Query::kAnd : Query::kOr;
            for (size_t i = 0, n = 2 + Below(2); i < n; ++i)
                query.Children.push_back(Make(depth - 1));
        }
        return query;
    }

    // The query as a person might type it: operator words or signs, AND left out between
    // words, parentheses around every compound part and now and then around more.
    std::string Text(const Query& query) {
        std::string text;
        switch (query.What) {
        case Query::kWord:
            text = query.Words[0];
            break;
        case Query::kPrefix:
            text = query.Words[0] + "*";
            break;
        case Query::kPhrase:
            text = "\"";
            for (size_t i = 0; i < query.Words.size(); ++i)
                text += (i ? " " : "") + query.Words[i];
            text += std::string(query.PrefixLast ? "*" : "") + "\"";
            break;
        case Query::kNot:
            text = std::string(Below(2) ? "NOT " : "!") + Part(query.Children[0]);
            break;
        case Query::kAnd:
        case Query::kOr:
            for (size_t i = 0; i < query.Children.size(); ++i) {
                const std::string part = Part(query.Children[i]);
                if (i > 0)
                    text += Joiner(query, text.back() == ')', query.Children[i]);
                text += part;
            }
            break;
        }
        return text;
    }

private:
    static bool Simple(const Query& query) {
        return query.What == Query::kWord || query.What == Query::kPrefix ||
               query.What == Query::kPhrase;
    }

    std::string Part(const Query& query) {
        std::string text = Text(query);
        if (!Simple(query) || Below(8) == 0)
            text = "(" + text + ")";
        if (!Simple(query) && Below(6) == 0)
            text = "(" + text + ")";
        return text;
    }

    // A term right after a closing parenthesis gets no implicit AND; NOT after anything is
    // AND NOT already.
    std::string Joiner(const Query& parent, bool afterGroup, const Query& after) {
        if (parent.What == Query::kOr)
            return Below(2) ? " OR " : " | ";
        if ((!afterGroup || after.What == Query::kNot) && Below(2))
            return " ";
        return Below(2) ? " AND " : " & ";
    }

    std::mt19937 random_;
};

class KyQueryReferenceTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        std::mt19937 random(20270111);
        for (int d = 0; d < kDocuments; ++d) {
            std::vector<std::string> text;
            for (size_t i = 0, n = 3 + random() % 6; i < n; ++i)
                text.push_back(kWords[random() % kWords.size()]);
            std::string line;
            for (const std::string& word : text)
                line += (line.empty() ? "" : " ") + word;
            const std::string name = "d" + std::to_string(100 + d) + ".txt";
            folder.WriteFile("docs/" + name, line + ".\r\n");
            texts[name] = text;
        }
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
    }

    // The file names of the result, sorted.
    std::set<std::string> Names(const TIDList& ids) {
        const std::vector<std::string> names = FileNamesOf(ids);
        return {names.begin(), names.end()};
    }

    void CompareQueries(uint32_t seed, const std::string& round) {
        KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        ASSERT_NE(area, nullptr);
        QueryMaker maker(seed);
        int answered = 0;
        for (int q = 0; q < kQueries; ++q) {
            const Query query = maker.Make(3);
            const std::string text = maker.Text(query);
            std::set<std::string> expected;
            for (const auto& [name, words] : texts)
                if (Holds(query, words))
                    expected.insert(name);
            KyQueryProxy proxy("QueryProxy", area, text);
            // Only a query that an empty text answers asks for nothing a document holds.
            if (Holds(query, {})) {
                EXPECT_EQ(proxy.Status, kQueryRefused) << round << ": " << text;
                continue;
            }
            ASSERT_EQ(proxy.Status, 1) << round << ": " << text;
            proxy.ZoneName = "zone";
            const int status = module->Search(proxy);
            EXPECT_TRUE(status == 1 || (status == 148 && expected.empty()))
                << round << ": " << text << " gave " << status;
            EXPECT_EQ(Names(proxy.Result), expected) << round << ": " << text;
            answered += status == 1 && !expected.empty();
        }
        // The queries must mostly find something to tell answers apart.
        EXPECT_GT(answered, kQueries / 4) << round;
    }

    std::map<std::string, std::vector<std::string>> texts;
};

TEST_F(KyQueryReferenceTest, AnswersAsThePlainEvaluationOfTheTexts) {
    ASSERT_TRUE(fs::exists(folder.Path("zones/zone/Positions.KYP")));
    CompareQueries(1, "with phrase traces");
    fs::remove(folder.Path("zones/zone/Positions.KYP"));
    module->ForgetPhrasePositions("zone");
    CompareQueries(2, "with the stored texts");
    for (int d = 0; d < kDocuments; d += 5) {
        const std::string name = "d" + std::to_string(100 + d) + ".txt";
        fs::remove(folder.Path("docs/" + name));
        texts.erase(name);
    }
    ASSERT_TRUE(module->Update("zone"));
    CompareQueries(3, "after documents left the zone");
}

} // namespace
