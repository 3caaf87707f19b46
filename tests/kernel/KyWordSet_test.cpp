// The dictionary's look-up set answers as a plain set of its list's strings does, for words
// of every length around its eight-byte steps, words alike but for their last bytes, binary
// bytes, repeats and lists large enough to crowd the table.
#include "kernel/KyWordSet.h"
#include "platform/vcl/TStringList.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(KyWordSetTest, AnswersAsASetOfTheListDoes) {
    // The fixed seed makes the engine give the same words on each run, so a failing word can be
    // met again.
    std::mt19937 random(11);
    const auto randomWord = [&random](size_t length) {
        std::string word;
        // About a quarter of the bytes may take any value, zero included; the others are A, B or
        // C, so short words often coincide.
        for (size_t i = 0; i < length; ++i)
            word += static_cast<char>(random() % 4 == 0 ? random() % 256 : 'A' + random() % 3);
        return word;
    };
    struct Case {
        const char* name;
        std::vector<std::string> list;
    };
    std::vector<Case> cases = {
        {"empty list", {}},
        {"the empty word", {""}},
        {"repeats", {"ING", "ING", "ED", "ING"}},
        {"alike but for the last byte",
         {"ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOQ",
          "ABCDEFGHIJKLMNOPQ"}},
        {"binary bytes", {std::string("\0A", 2), std::string("A\0", 2), "\xFF\xFE", "\xC0"}},
    };
    // Lengths run from 0 to 19, about 250 words of each, so the shortest words repeat many times.
    Case crowded{"crowded", {}};
    for (int i = 0; i < 5000; ++i)
        crowded.list.push_back(randomWord(random() % 20));
    cases.push_back(crowded);

    for (const Case& c : cases) {
        TStringList list;
        for (const std::string& word : c.list)
            list.Add(word);
        const KyWordSet set(list);
        const std::set<std::string> reference(c.list.begin(), c.list.end());
        EXPECT_EQ(set.Empty(), reference.empty()) << c.name;
        std::vector<std::string> probes(c.list.begin(), c.list.end());
        for (const std::string& word : c.list) {
            probes.push_back(word + "A");
            if (!word.empty()) {
                probes.push_back(word.substr(0, word.size() - 1));
                std::string changed = word;
                // Flipping the lowest bit keeps the length and changes just the last byte: G
                // (0x47) becomes F (0x46). An empty word has no last byte, hence the test above.
                changed.back() = static_cast<char>(changed.back() ^ 1);
                probes.push_back(changed);
            }
        }
        for (size_t length = 0; length <= 24; ++length)
            probes.push_back(randomWord(length));
        // The reference decides what to expect, since an altered probe can itself be listed:
        // ABCDEFGHIJKLMNOP with its last bit flipped is ABCDEFGHIJKLMNOQ, a word of the same list.
        for (const std::string& probe : probes)
            EXPECT_EQ(set.Contains(probe), reference.count(probe) == 1)
                << c.name << ": " << testing::PrintToString(probe);
    }
}

} // namespace
