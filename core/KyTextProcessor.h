// The text processor: where a query's terms occur in a document's text, as blocks of start
// and length, and the two excerpts cut from the text (a description of its first sentences and
// an extract around a hit). Words are recognised with the subject area's word scanner, so hits
// agree with what was indexed. A processor belongs to the thread that made it.
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/KyTextBlock.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KyQueryProxy;
class KyQueryWord;
class KySubjectArea;
class KyWordsAdapter;

// One word of a phrase as the phrase check compares it: a word written with the wildcard
// right after it is a prefix of the text's word.
struct KyPhraseWord {
    std::string Text;
    bool Prefix = false;
    bool Matches(const std::string& read) const {
        return Prefix ? read.compare(0, Text.size(), Text) == 0 : read == Text;
    }
};
// The words of a phrase value, upper-cased, read with the word scanner; stop words that are
// not prefixes are left out, as the check passes over them in the text.
std::vector<KyPhraseWord> ReadPhraseWords(const KyWordsAdapter& words, const std::string& value);

class KyTextProcessor : public KyClassAdapter<KyTextBlock> {
public:
    KyTextProcessor(const KySubjectArea* subjectArea, const KyQueryProxy* proxy);

    void SetText(const std::string& text, const std::string& fields);
    // The number of blocks, or 0 when no new block was found (then Done).
    int FindFirst();
    // Up to 32 blocks per term and call; MoreHits when a term stopped at that limit.
    void FindAll();
    // Whether a phrase term of the field occurs in the text.
    bool Match(const std::string& text, const std::string& field);
    std::string GetDescription() const;
    // Whole words only, "..." marking the text left out before and after.
    std::string GetExtract(int blockIndex, int lines);

    void FindWords(int start, bool all);
    int FindPhrases(int start, bool all);
    void SortBlocks();
    // Takes the block; one of the same position stays, the longer.
    void AddBlock(KyTextBlock* block);

    std::string Text;
    std::string FieldList;
    bool Done = false;
    bool MoreHits = false;

private:
    int StartOfSearch() const;
    // Text[start, end) cleaned, narrowed so that no word at either end is cut in two, with
    // "..." where text is left out before or after it.
    std::string WholeWordsExtract(size_t start, size_t end) const;
    bool Applies(const std::string& field) const;
    // The hits of an exact term: its value as it stands, between word boundaries.
    void FindExact(const KyQueryWord& term, const std::string& upper, size_t first, bool all);

    const KySubjectArea* subjectArea_;
    std::shared_ptr<const KyWordsAdapter> words_;
    const KyQueryProxy* proxy_;
};

// Control characters become blanks (line breaks become line feeds when kept), and runs of
// blanks or line feeds shrink to their last character, except within the last four.
std::string CleanText(const std::string& text, bool keepLineBreaks);
// The length of CleanText(text, false), counted without making it.
size_t CleanTextLength(std::string_view text);
