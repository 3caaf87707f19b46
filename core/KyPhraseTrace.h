// What the phrase check can meet in a document's text, worked out once: the check upper-cases
// the text, and from every place where a character of a word follows one that is none, it
// reads words with the subject area's scanner, passing over stop words, and compares them
// with the phrase. A trace keeps, as 32-bit hashes of the words read, the words of the read
// from the start with stop words left out, and the other reads that begin differently until
// they meet it again. No read of the check then finds a phrase the trace does not hold, so a
// document whose trace lacks the phrase needs no check; a trace that holds it may be a hash
// collision or a place the check refuses, and the text is checked as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KyWordsAdapter;

// Everything the check's reading and its stop-word test depend on: a trace made under another
// dictionary says nothing.
uint64_t PhraseReadingFingerprint(const KyWordsAdapter& words);

// The phrase's words (stop words left out) as the check reads them, hashed; none when a trace
// cannot decide for it (its first word begins with no word character).
std::optional<std::vector<uint32_t>> PhraseWordHashes(const KyWordsAdapter& words,
                                                      const std::string& phrase);

// The trace of a non-empty text, or false when it has none: a text longer than the check's
// window, or reads that do not meet the read from the start within a few words.
bool MakePhraseTrace(const KyWordsAdapter& words, const std::string& text,
                     std::vector<uint32_t>& trace);

// Whether the words are laid out as a trace: counts and indexes within its length.
bool PhraseTraceSound(const uint32_t* trace, size_t length);
// Whether some read of the check may find the phrase; the trace must be sound.
bool PhraseTraceMayHold(const uint32_t* trace, const std::vector<uint32_t>& phrase);
