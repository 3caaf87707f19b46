// The work one query may make its phrase checks do, all its phrases and sub-searches together:
// the documents they judge, and of those the stored texts read because no trace decides (a
// phrase with a prefix, a document without a trace, a zone whose Positions.KYP cannot be used).
// A query past either bound is refused as too complex before that work is done: it would hold
// every other searcher waiting for the query lock meanwhile.
#pragma once

#include <cstddef>

class KySearchBudget {
public:
    // A trace is judged in well under a microsecond; a text costs a record read and a scan,
    // some ten microseconds. Within both a query takes a few times a plain one's page.
    static constexpr size_t kMaxPhraseCandidates = 250000;
    static constexpr size_t kMaxPhraseTexts = 1000;

    // False, and nothing taken, when the documents would pass the bound.
    bool TakeCandidates(size_t count) { return Take(candidates_, count, kMaxPhraseCandidates); }
    bool TakeTexts(size_t count) { return Take(texts_, count, kMaxPhraseTexts); }

private:
    static bool Take(size_t& spent, size_t count, size_t bound) {
        if (count > bound - spent)
            return false;
        spent += count;
        return true;
    }

    size_t candidates_ = 0;
    size_t texts_ = 0;
};
