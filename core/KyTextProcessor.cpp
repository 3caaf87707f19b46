// Hits are found on the upper-cased text from one character after the last block's start, so
// repeated calls walk a long text block by block. Positions are 0-based in Text.
#include "core/KyTextProcessor.h"

#include "core/KyQueryProxy.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <vector>

namespace {

// A term stops after this many blocks in one call (the count before the last one).
constexpr int kBlockLimit = 30;
// A phrase is looked for within this much text from an occurrence of its first word.
constexpr size_t kPhraseWindow = 8192;
// An extract grows by 100 characters at a time, at most this many times.
constexpr int kExtractRounds = 64;
// Marks where an extract leaves text out.
constexpr const char* kCutMark = "...";

// CleanText calls this on characters its plain step has already converted, so tabs and other
// control characters have become one of these two by then.
bool IsBlankOrLineFeed(char c) {
    return c == ' ' || c == '\n';
}

} // namespace

// Without a subject area words_ is null. The searches then add no blocks, GetDescription falls
// back to its fixed answer and GetExtract gives an empty string.
KyTextProcessor::KyTextProcessor(const KySubjectArea* subjectArea, const KyQueryProxy* proxy)
    : subjectArea_(subjectArea), words_(subjectArea ? subjectArea->Words() : nullptr),
      proxy_(proxy) {}

// Blocks hold positions in Text, so the old ones must go when the text changes. Done is reset too,
// or FindAll would return at once on the new text.
void KyTextProcessor::SetText(const std::string& text, const std::string& fields) {
    Text = text;
    // The closing comma lets Applies find the last field of the list like the others, as it looks
    // for the name followed by a comma.
    FieldList = fields + ",";
    Done = false;
    Clear();
}

int KyTextProcessor::StartOfSearch() const {
    // The result is 1-based, while Position is 0-based. After a last block at Position 10 this
    // gives 12, which the finders turn into index 11, one past that block's start. It counts on
    // SortBlocks having put the furthest block last.
    return Count() == 0 ? 1 : Get(Count() - 1)->Position + 2;
}

bool KyTextProcessor::Applies(const std::string& field) const {
    // A term without a field looks for the comma alone. SetText and Match both append one, so such
    // a term applies whatever the field.
    return FieldList.find(field + ",") != std::string::npos;
}

// Adds at most one block per term, so one call may add several. The return value is the count of
// blocks held, not of those added; 0 means that nothing new was found.
int KyTextProcessor::FindFirst() {
    const int before = Count();
    const int start = StartOfSearch();
    FindWords(start, false);
    FindPhrases(start, false);
    SortBlocks();
    if (Count() == before) {
        Done = true;
        return 0;
    }
    return Count();
}

void KyTextProcessor::FindAll() {
    if (Done)
        return;
    // Cleared for each call, as a finder sets it when a term reaches the block limit. Done then
    // stays false, and another call goes on behind the last block.
    MoreHits = false;
    const int start = StartOfSearch();
    FindWords(start, true);
    FindPhrases(start, true);
    SortBlocks();
    if (!MoreHits)
        Done = true;
}

// Replaces Text, the field list and the blocks, so whatever SetText and earlier searches left is
// lost. Single words are not looked for: one occurrence of one phrase that applies to the field is
// enough.
bool KyTextProcessor::Match(const std::string& text, const std::string& field) {
    if (!subjectArea_ || !words_ || !proxy_)
        return false;
    Text = text;
    Done = false;
    FieldList = field + ",";
    // FindPhrases returns the count of all blocks held, so older blocks left here would pass for a
    // match.
    Clear();
    return FindPhrases(1, false) > 0;
}

void KyTextProcessor::FindWords(int start, bool all) {
    if (!words_ || !proxy_)
        return;
    const KyWordsAdapter& words = *words_;
    // Upper-cased once, and only for a text that a term is looked for in.
    std::string upper;
    bool upperMade = false;
    const size_t first = static_cast<size_t>(std::max(start, 1) - 1);
    for (int t = 0; t < proxy_->Count(); ++t) {
        const KyQueryWord* term = proxy_->Get(t);
        if (term->Kind != '=' || term->Ignored || !Applies(term->Name))
            continue;
        bool prefix = false;
        const std::string word = words.NormalizeWord(term->Value, prefix);
        // An empty word would be found at every position.
        if (word.empty())
            continue;
        if (!upperMade) {
            upper = AnsiUpperCase(Text);
            upperMade = true;
        }
        int count = 0;
        for (size_t from = first; from < upper.size();) {
            const size_t at = upper.find(word, from);
            if (at == std::string::npos)
                break;
            // Class 0 is a word character and class 2 a separator. A character of another class
            // lets a word start after it, but the loop below does not end a word at it.
            const bool wordStart =
                at == 0 || words.CharClass(static_cast<unsigned char>(upper[at - 1])) != 0;
            if (wordStart) {
                size_t end = at;
                while (end < upper.size() &&
                       words.CharClass(static_cast<unsigned char>(upper[end])) != 2)
                    ++end;
                std::string whole = upper.substr(at, end - at);
                // Cut as the index cut it, so a long word hits as it was indexed.
                if (!prefix)
                    whole.resize(std::min(whole.size(), static_cast<size_t>(words.WordLimit())));
                bool wholePrefix = false;
                // A prefix is compared on its own length, so RED* accepts REDDER. Without a
                // wildcard the text's whole word is normalised as the term was, and the two must
                // be equal; finding the term's letters at its start is not enough.
                whole =
                    prefix ? whole.substr(0, word.size()) : words.NormalizeWord(whole, wholePrefix);
                if (whole == word) {
                    // The block covers the whole word even for a prefix: RED* at index 4 of a text
                    // with REDDER there gives length 6, not 3.
                    AddBlock(new KyTextBlock("", static_cast<int>(at), static_cast<int>(end - at)));
                    if (!all)
                        break;
                    // The count is compared before it is raised: the first hit compares 0, and the
                    // 32nd compares 31 and stops the term. MoreHits says that the term was cut
                    // short, not that another hit surely follows.
                    if (count++ > kBlockLimit) {
                        MoreHits = true;
                        break;
                    }
                }
            }
            // Resumes one character beyond the occurrence, counting on a boundary before the next
            // word: a three-letter term found at 10 is looked for again from 14.
            from = at + 1 + word.size();
        }
    }
}

int KyTextProcessor::FindPhrases(int start, bool all) {
    if (!subjectArea_ || !words_ || !proxy_)
        return 0;
    const KyWordsAdapter& words = *words_;
    std::string upper;
    bool upperMade = false;
    const size_t first = static_cast<size_t>(std::max(start, 1) - 1);
    for (int t = 0; t < proxy_->Count(); ++t) {
        const KyQueryWord* term = proxy_->Get(t);
        if (term->Kind != 'T' || term->Ignored || !Applies(term->Name))
            continue;
        if (!upperMade) {
            upper = AnsiUpperCase(Text);
            upperMade = true;
        }
        if (term->Exact) {
            FindExact(*term, upper, first, all);
            continue;
        }
        const std::vector<KyPhraseWord> phrase = ReadPhraseWords(words, term->Value);
        // An empty phrase has no first word to look for, and phrase[0] below needs one.
        if (phrase.empty())
            continue;
        // Twice the typed length is the room a phrase gets in any case, even past the end of its
        // sentence. It also widens the window: a value of 20 characters gives 40 here and a window
        // of up to 8,232.
        const size_t least = 2 * term->Value.size();
        int count = 0;
        for (size_t from = first; from < upper.size();) {
            const size_t at = upper.find(phrase[0].Text, from);
            if (at == std::string::npos)
                break;
            // Moved on before the checks, so that each continue below goes on to a later
            // occurrence instead of finding this one again.
            from = at + 1;
            // Inside a longer word ("BORED" for RED) an occurrence starts no phrase.
            if (at > 0 && words.CharClass(static_cast<unsigned char>(upper[at - 1])) == 0)
                continue;
            const size_t window = std::min(kPhraseWindow + least, upper.size() - at);
            KyWordCursor cursor;
            words.SetSource(cursor, upper.data() + at, static_cast<int32_t>(window));
            size_t matched = 0;
            int32_t end = 0;
            // The count is tested before reading, so the cursor stops behind the last matched
            // word. Words for which CheckWord gives nothing are passed over, as ReadPhraseWords
            // leaves them out of the phrase unless they carry a wildcard; other words must match
            // one after the other.
            while (matched < phrase.size() && words.ReadBlock(cursor, 0) != 0) {
                const std::string read = cursor.WordBuffer;
                if (words.CheckWord(read).empty())
                    continue;
                if (!phrase[matched].Matches(read))
                    break;
                ++matched;
                end = cursor.Position;
                // The reader stepped over the separator after the word, unless it ended the text.
                if (end > 0 && words.CharClass(static_cast<unsigned char>(
                                   upper[at + static_cast<size_t>(end) - 1])) == 2)
                    --end;
            }
            if (matched < phrase.size())
                continue;
            // The phrase must end within the sentences that begin at the occurrence.
            int firstWord = 0;
            int fragmentEnd = 0;
            const std::string rest = upper.substr(at, window);
            words.FindWord(rest, 1, 0, static_cast<int>(rest.size()), firstWord, fragmentEnd);
            // With a value of 7 characters the phrase may end up to 14 behind its start although
            // the sentence ends at 5; an end at 20 is refused unless the fragment reaches that
            // far.
            const size_t fragment = std::max(static_cast<size_t>(std::max(fragmentEnd, 0)), least);
            if (static_cast<size_t>(end) > fragment)
                continue;
            AddBlock(new KyTextBlock("", static_cast<int>(at), end));
            if (!all)
                break;
            if (count++ > kBlockLimit) {
                MoreHits = true;
                break;
            }
        }
    }
    return Count();
}

// Compares the value as it stands, punctuation included, instead of reading words. The caller
// passes the upper-cased text, and positions found there serve for Text as well.
void KyTextProcessor::FindExact(const KyQueryWord& term, const std::string& upper, size_t first,
                                bool all) {
    const KyWordsAdapter& words = *words_;
    std::string value = AnsiUpperCase(term.Value);
    const size_t wild = words.WildChar.empty() ? std::string::npos : value.find(words.WildChar);
    const bool prefix = wild != std::string::npos;
    if (prefix)
        value.resize(wild);
    // A value that starts with the wildcard leaves nothing, which would be found at every
    // position.
    if (value.empty())
        return;
    const auto separator = [&words](char c) {
        return words.CharClass(static_cast<unsigned char>(c)) == 2;
    };
    int count = 0;
    for (size_t from = first; from < upper.size();) {
        const size_t at = upper.find(value, from);
        if (at == std::string::npos)
            return;
        from = at + 1;
        size_t end = at + value.size();
        // A boundary is needed only where the value's own edge is a word character: A.TXT is
        // refused inside DATA.TXT, while .TXT may follow a letter directly. The end is tested in
        // the same way below.
        if (at > 0 && !separator(upper[at - 1]) && !separator(value.front()))
            continue;
        if (prefix) {
            // With a wildcard the block runs to the end of the word it stops in: A.T* on A.TXT
            // covers all five characters.
            while (end < upper.size() && !separator(upper[end]))
                ++end;
        } else if (end < upper.size() && !separator(upper[end]) && !separator(value.back())) {
            continue;
        }
        AddBlock(new KyTextBlock("", static_cast<int>(at), static_cast<int>(end - at)));
        if (!all)
            return;
        if (count++ > kBlockLimit) {
            MoreHits = true;
            return;
        }
    }
}

// Takes ownership of the block. Two hits at one position become one block with the greater length,
// so the word RED and the phrase RED CAR at index 4 leave a single block of 7; the new object is
// then deleted. Blocks are appended unsorted, so callers sort afterwards.
void KyTextProcessor::AddBlock(KyTextBlock* block) {
    std::unique_ptr<KyTextBlock> added(block);
    if (!added)
        return;
    for (int i = 0; i < Count(); ++i) {
        KyTextBlock* kept = Get(i);
        if (kept->Position != added->Position)
            continue;
        if (added->Length >= kept->Length) {
            kept->Length = added->Length;
            kept->Title = added->Title;
        }
        return;
    }
    Add(added.release());
}

// Gives the phrase's words in order, upper-cased, each with whether a wildcard follows it. The
// result may be empty.
std::vector<KyPhraseWord> ReadPhraseWords(const KyWordsAdapter& words, const std::string& value) {
    const std::string upper = AnsiUpperCase(value);
    const auto size = static_cast<int32_t>(upper.size());
    std::vector<KyPhraseWord> phrase;
    KyWordCursor reader;
    words.SetSource(reader, upper.data(), size);
    while (words.ReadBlock(reader, 0) != 0) {
        // The reader stepped over the separator after the word, unless the word ended the text.
        int32_t end = reader.Position;
        if (end > 0 && end <= size &&
            words.CharClass(static_cast<unsigned char>(upper[static_cast<size_t>(end - 1)])) == 2)
            --end;
        // Once end is back on the character right after the word, a wildcard can be seen there:
        // for RED* it is looked for at index 3. At the end of the text the comparison meets an
        // empty rest and fails.
        const bool prefix =
            !words.WildChar.empty() &&
            upper.compare(static_cast<size_t>(end), words.WildChar.size(), words.WildChar) == 0;
        // A prefix is kept even when CheckWord gives nothing for it, since it stands for longer
        // words.
        if (prefix || !words.CheckWord(reader.WordBuffer).empty())
            phrase.push_back({reader.WordBuffer, prefix});
    }
    return phrase;
}

void KyTextProcessor::SortBlocks() {
    std::vector<KyTextBlock*> blocks;
    blocks.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        blocks.push_back(Get(i));
    std::stable_sort(blocks.begin(), blocks.end(), [](const KyTextBlock* a, const KyTextBlock* b) {
        return a->Position < b->Position;
    });
    // The same pointers are added back, so ClearList has to let go of the blocks without deleting
    // them.
    ClearList();
    for (KyTextBlock* block : blocks)
        Add(block);
}

// Takes the text from its beginning up to a word end, moving that end on until the cleaned text
// has at least 20 characters. It gives up after five rounds or near the end of the text.
std::string KyTextProcessor::GetDescription() const {
    std::string result;
    if (words_) {
        // Signed, so that the length less 10 in the loop's condition turns negative for a short
        // text instead of wrapping to a huge number.
        const int64_t length = static_cast<int64_t>(Text.size());
        int pos = 1;
        int rounds = 0;
        // The text up to the last word end found; cleaned once, when the rounds are over.
        size_t described = 0;
        bool found = false;
        do {
            int first = 0;
            int end = 0;
            const int start = words_->FindWord(Text, pos, 0, 200, first, end);
            if (start < end) {
                // The end is 1-based and lies one past the described text: an end of 15 describes
                // 14 characters, too few, so the next round starts at 16.
                described = static_cast<size_t>(end - 1);
                found = true;
            }
            pos = end + 1;
            ++rounds;
            if (found && CleanTextLength(std::string_view(Text).substr(0, described)) >= 20)
                break;
        } while (pos < length - 10 && rounds < 5);
        if (found)
            result = CleanText(Text.substr(0, described), false);
    }
    if (result.empty())
        return "No description";
    std::replace(result.begin(), result.end(), '\n', ' ');
    std::replace(result.begin(), result.end(), '\r', ' ');
    return result;
}

// Gives about 50 characters per line around the block, starting up to 50 before it, and also
// stores the result as the block's Title.
std::string KyTextProcessor::GetExtract(int blockIndex, int lines) {
    if (blockIndex < 0 || !words_)
        return {};
    KyTextBlock* block = Get(blockIndex);
    const int64_t length = static_cast<int64_t>(Text.size());
    if (!block || block->Position < 0 || block->Position >= length)
        return {};
    const int w = std::max(lines, 0) * 50;
    const int c = block->Position;
    int first = 0;
    int end = 0;
    int from = words_->FindWord(Text, c <= 50 ? 1 : c - 50, 1, w, first, end);
    if (c < from)
        from = first;
    int d = length < int64_t{w} + from ? static_cast<int>(length) : end;
    // The fragment found stops before the hit, so another is looked for from there; the extract
    // would otherwise not show the hit.
    if (d < c) {
        from = words_->FindWord(Text, d, 1, w, first, end);
        d = end;
    }
    int64_t n = std::max(int64_t{d} - from + 1, int64_t{0});
    if (from <= 0)
        from = 1;
    const size_t start = std::min(static_cast<size_t>(from - 1), Text.size());
    size_t window = 0;
    for (int round = 0; round < kExtractRounds; ++round) {
        window = std::min(Text.size() - start, static_cast<size_t>(n));
        // Measured on cleaned text, since runs of blanks shrink: for three lines the window grows
        // until 150 characters would remain, the text is used up or the rounds are spent.
        if (CleanTextLength(std::string_view(Text).substr(start, window)) >= static_cast<size_t>(w))
            break;
        n += 100;
        if (n >= length - from)
            break;
    }
    const std::string extract = WholeWordsExtract(start, start + window);
    block->Title = extract;
    return extract;
}

// Drops words cut at either end of the window, then marks left-out text. In "The lighthouse stood"
// a window from 6 to the end begins inside the second word, moves to 14 and gives "... stood".
// Callers must have checked words_.
std::string KyTextProcessor::WholeWordsExtract(size_t start, size_t end) const {
    const auto inWord = [&](size_t at) {
        return words_->CharClass(static_cast<unsigned char>(Text[at])) == 0;
    };
    size_t first = start;
    size_t last = end;
    if (first > 0 && first < last && inWord(first - 1) && inWord(first))
        while (first < last && inWord(first))
            ++first;
    if (last < Text.size() && last > first && inWord(last - 1) && inWord(last))
        while (last > first && inWord(last - 1))
            --last;
    // A window within one long word keeps its cut.
    if (first == last) {
        first = start;
        last = end;
    }
    std::string extract = CleanText(Text.substr(first, last - first), false);
    const size_t kept = extract.find_first_not_of(' ');
    extract.erase(0, std::min(kept, extract.size()));
    // For an extract with nothing but blanks the search gives npos, and adding 1 wraps to 0, so
    // the whole string is erased.
    extract.erase(extract.find_last_not_of(' ') + 1);
    if (first > 0 && !extract.empty())
        extract = kCutMark + (" " + extract);
    if (last < Text.size() && !extract.empty())
        extract += std::string(" ") + kCutMark;
    return extract;
}

// Must count exactly what CleanText would return without line breaks, so that callers can measure
// a window without building the string; change the two together.
size_t CleanTextLength(std::string_view text) {
    // Without kept line breaks every character up to a blank is one.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t length = text.size();
    // Pairs that begin in the last four characters are not shortened: "a  b" keeps length 4, while
    // "a  bcd" counts 5.
    for (size_t i = 0; i + 5 <= text.size(); ++i)
        if (blank(text[i]) && blank(text[i + 1]))
            --length;
    return length;
}

// Shortens runs of blanks to one character. With line breaks kept, the run's last character
// decides what stays: a blank before a line feed leaves the line feed, the other order leaves the
// blank.
std::string CleanText(const std::string& text, bool keepLineBreaks) {
    const auto plain = [&text, keepLineBreaks](size_t i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= ' ')
            return c;
        return keepLineBreaks && (c == '\r' || c == '\n') ? '\n' : ' ';
    };
    // One pass, each character made plain as it is reached.
    const size_t n = text.size();
    // The output is at most as long as the input, so this size is enough, and the resize at the
    // end cuts the rest.
    std::string out(n, '\0');
    size_t length = 0;
    char next = n > 0 ? plain(0) : '\0';
    for (size_t i = 0; i < n; ++i) {
        const char c = next;
        next = i + 1 < n ? plain(i + 1) : '\0';
        if (i + 5 <= n && IsBlankOrLineFeed(c) && IsBlankOrLineFeed(next))
            continue; // a run keeps its last character
        out[length++] = c;
    }
    out.resize(length);
    return out;
}
