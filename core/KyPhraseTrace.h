// What the phrase check can meet in a document's text, worked out once. The check upper-cases
// the text and, from every place where the phrase's first word occurs after a character that
// is no word character, reads words with the subject area's scanner, passing over stop
// words; the words must be the phrase's and end within the sentences that begin there. A
// trace keeps, as hashes of the words read, the read from the start with stop words left out,
// where each of its words ends and where a read beginning at the word's own first letter
// meets it, the other reads that begin differently until they meet the read from the start,
// and where sentences begin. So no read of the check finds a phrase the trace does not hold,
// and where the trace holds the phrase at a word's own first letter within its sentences,
// the check finds it there; anything else is left to the check of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KyWordsAdapter;

// Everything the check's reading and its stop-word test depend on: a trace made under another
// dictionary says nothing.
uint64_t PhraseReadingFingerprint(const KyWordsAdapter& words);

// A phrase's words (stop words left out) as the check reads them, each hashed two ways, the
// pairs of words that follow each other in it (WordPair of KyPairFilter.h), and how far the
// check lets it reach past its sentences.
struct KyPhraseWords {
    std::vector<uint32_t> Hashes;
    std::vector<uint32_t> Checks;
    std::vector<uint64_t> Pairs;
    size_t Least = 0;
};
// None when a trace cannot decide for the phrase (its first word begins with no word
// character, or it holds the wildcard).
std::optional<KyPhraseWords> PhraseWordsOf(const KyWordsAdapter& words, const std::string& phrase);

// The trace of a non-empty text, or false when it has none: a text longer than the check's
// window, or reads that do not meet the read from the start within a few words. With
// fromStart, the words of the read of the upper-cased text from its start, each zero-ended as
// the scanner's buffer held it (none when the text is too long to be read).
bool MakePhraseTrace(const KyWordsAdapter& words, const std::string& text,
                     std::vector<uint32_t>& trace, std::string* fromStart = nullptr);

// Whether the words are laid out as a trace: counts and places within its length.
bool PhraseTraceSound(const uint32_t* trace, size_t length);
// Whether its counts alone fit its length: then judging it reads nothing outside it, though
// its answers mean something only when it is sound.
bool PhraseTraceShaped(const uint32_t* trace, size_t length);

// The pairs of words that follow each other in the reads of a sound trace: the read from the
// start's, and each other read's up to where it meets that one. A phrase whose words are read
// one after another anywhere has each of its pairs among them.
std::vector<uint64_t> TracePairs(const uint32_t* trace);

enum class KyTraceVerdict {
    Absent, // no read of the check finds the phrase
    Found,  // the check finds the phrase
    Unsure, // the text must be checked
};
// Its answer is right when the trace is sound; one that is not shaped is Unsure, and nothing
// outside its length is read whatever it holds.
KyTraceVerdict JudgePhraseTrace(const uint32_t* trace, size_t length, const KyPhraseWords& phrase);
