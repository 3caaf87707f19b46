// A subject area's dictionary and word scanner: character classes, stop words, exceptions
// and endings. Indexing and querying must agree word for word, so both deliverables scan
// with this one definition; the index server works on the main program's objects.
// Shared by every thread and read-only after loading, except MaxWordLen (atomic).
#pragma once

#include "kernel/KyWordSet.h"
#include "platform/vcl/TStringList.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KyWordsAdapter;

// The reading state of one caller: never shared between threads.
struct KyWordCursor {
    const char* Source = nullptr; // not owned; must outlive the scan
    int32_t SourceSize = 0;
    int32_t Position = 0;
    char WordBuffer[310] = {}; // the word last read, zero-terminated
    std::shared_ptr<const KyWordsAdapter> Words;
};

class KyWordsAdapter : public std::enable_shared_from_this<KyWordsAdapter> {
public:
    // Loads the word lists and Dict.ini of the folder.
    explicit KyWordsAdapter(const std::string& folder);

    void SetSource(KyWordCursor& cursor, const char* text, int32_t length) const;
    // 0 word character, 1 inner delimiter, 2 separator.
    int CharClass(unsigned char c) const { return classes_[c]; }
    // The next word into cursor.WordBuffer; 0 when nothing more was read.
    int ReadBlock(KyWordCursor& cursor, int fieldFlags) const;
    // ReadBlock of a parsed field that also gives a place from which a read of its own gives
    // the same word and the same next place, or -1 when there is none.
    int ReadBlockWithRestart(KyWordCursor& cursor, int32_t& restart) const;
    int ReadQueryWord(KyWordCursor& cursor) const;
    // A query word made an index word: upper-cased, a prefix (prefix set) when it holds the
    // wildcard or is too long, else CheckWord of it; empty when it can be no word.
    std::string NormalizeWord(const std::string& word, bool& prefix) const;
    // An index word: empty for a stop word, whole for an exception or a short word, else
    // without its longest listed ending (leaving at least 3 characters).
    std::string CheckWord(const std::string& word) const;
    // Whether CheckWord gives no word for a word that is not empty: it is a stop word. Cheaper
    // for a caller that needs no stem.
    bool IsStopWord(std::string_view word) const;
    // The start of a fragment of whole sentences from the 1-based position start within
    // count characters; first and end give the first word and the fragment's end.
    int FindWord(const std::string& text, int start, int mode, int count, int& first,
                 int& end) const;

    // The longest word kept, clamped to 0..300 wherever it is used.
    int32_t WordLimit() const;
    // Whether every character has the class of its upper case: then a parsed text and its
    // upper case read as the same words at the same places.
    bool CaseBlind() const { return caseBlind_; }

    std::string Folder;
    TStringList StopWords;
    TStringList Exceptions;
    TStringList Endings;
    // Set from the index server's word size when the subject area loads, and by the index
    // server before each insert and lookup, so index and query words always agree.
    std::atomic<int32_t> MaxWordLen{0};
    int32_t MinWordLen = 0;
    int32_t Flags = 0;
    std::string WildChar;
    std::string AllowDelimiters;
    std::string AllowSymbols;
    int32_t AllowDelimitersLength = 0;
    int32_t AllowSymbolsLength = 0;

private:
    // An index word of a word already upper-cased.
    std::string CheckUpperWord(std::string upper) const;

    // The three lists as they stand after loading, upper-cased: a word is looked up once per
    // list and ending tried, so a hashed look-up replaces the sorted lists' compares. Both
    // sides are upper-cased already, where the lists' case-blind compare is byte equality.
    KyWordSet stopSet_;
    KyWordSet exceptionSet_;
    KyWordSet endingSet_;
    size_t longestEnding_ = 0;
    std::bitset<256> endingStarts_; // the first characters of the endings
    // Every character's class as the allowed delimiters and symbols stand after loading:
    // the scanners ask it of every character they read.
    std::array<uint8_t, 256> classes_{};
    bool caseBlind_ = true;
};

// The index server's word size: SizeWordDef under the program key's
// DataSources\KyDataServer44 (HKEY_LOCAL_MACHINE), 19 when unset or outside 1..299.
int32_t IndexServerWordSize();
