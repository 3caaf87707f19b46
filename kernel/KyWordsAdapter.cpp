// The dictionary of a subject area and the word scanner built on it. Stored indexes hold the
// words this code made, so its quirks (the 299-character run, the point judged two places
// on, runs of 300 split) are kept as they are.
#include "kernel/KyWordsAdapter.h"

#include "kernel/Appdef.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/win/MessageSink.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// No word is longer: a run of this many word characters ends a word, and the buffer of the
// cursor holds it with the brackets of a query number around it.
constexpr int32_t kLongestRun = 300;
constexpr int32_t kDefaultWordSize = 19;

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool Holds(const std::string& characters, unsigned char c) {
    return characters.find(static_cast<char>(c)) != std::string::npos;
}

// A length outside 0..300 in Dict.ini can only be a mistake; taken as it stands it would cut
// words beyond the cursor's buffer.
int32_t ReadLength(const TIniFile& ini, const std::string& key) {
    const int value = ini.ReadInteger("Dictionary", key, 0);
    const int32_t clamped = std::clamp(value, 0, kLongestRun);
    if (clamped != value)
        PlatformLog("KyWordsAdapter: " + key + "=" + IntToStr(value) + " in " + ini.FileName() +
                    " is outside 0.." + IntToStr(kLongestRun) + "; taken as " + IntToStr(clamped));
    return clamped;
}

void LoadWordList(const std::string& path, TStringList& list) {
    if (FileExists(path))
        list.LoadFromFile(path);
    list.SetSorted(true);
}

// Setting the text back makes the sorted list drop the lines that now read the same.
void UpperCaseList(TStringList& list) {
    list.SetText(AnsiUpperCase(list.Text()));
}

uint8_t ClassOf(unsigned char c, const std::string& delimiters, const std::string& symbols) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c >= 0xC0)
        return 0;
    if (Holds(delimiters, c))
        return 1;
    if (Holds(symbols, c))
        return 0;
    return 2;
}

// A cursor whose fields were set by hand to something impossible reads nothing.
void RestrainCursor(KyWordCursor& cursor) {
    if (!cursor.Source || cursor.SourceSize < 0)
        cursor.SourceSize = 0;
    if (cursor.Position < 0 || cursor.Position > cursor.SourceSize)
        cursor.Position = cursor.SourceSize;
}

// The word reader behind ReadBlock and ReadQueryWord. The query form also starts a number
// with a minus and keeps a bracketed part of a number ("8(495)123"). restart, when given, is
// where the last attempt began when no flag carried into it, else -1: a read begun there
// makes that same attempt and nothing before it, so it reads the same word to the same place.
int32_t ReadWord(const KyWordsAdapter& words, KyWordCursor& cursor, bool queryForm,
                 int32_t* restart = nullptr) {
    const auto* source = reinterpret_cast<const unsigned char*>(cursor.Source);
    char* buffer = cursor.WordBuffer;
    int32_t& position = cursor.Position;
    const int32_t size = cursor.SourceSize;
    const auto store = [buffer](int32_t& length, unsigned char c) {
        buffer[length++] = static_cast<char>(c);
    };
    // Neither flag is cleared between the attempts of one call: a too short number passes
    // its flag on to the next word.
    bool number = false;
    bool bracket = false;
    int32_t length = 0;
    bool attempted = false;
    if (restart)
        *restart = -1;
    while (length < words.MinWordLen && position < size) {
        attempted = true;
        if (restart)
            *restart = number || bracket ? -1 : position;
        length = 0;
        bool atSign = false;
        int lastClass = 0;
        while (length < kLongestRun && position < size) {
            const unsigned char c = source[position++];
            if (c == 0) {
                if (length >= words.MinWordLen)
                    break;
                length = 0;
                continue;
            }
            const int charClass = words.CharClass(c);
            if (charClass == 2) {
                if (c == '@') {
                    if (atSign || length == 0)
                        break;
                    store(length, c);
                    atSign = true;
                    continue;
                }
                if ((c == '.' || c == ',') && number) {
                    // The character two places on decides: "3.14" is one word, "3.1 " two.
                    if (int64_t{position} + 1 >= size || !IsDigit(source[position + 1]))
                        break;
                    store(length, c);
                    lastClass = 2;
                    continue;
                }
                if (c == '.' && atSign) {
                    store(length, c);
                    lastClass = 2;
                    continue;
                }
                if (queryForm && number && ((c == '(' && !bracket) || (c == ')' && bracket))) {
                    store(length, c);
                    bracket = c == '(';
                    lastClass = 0;
                    continue;
                }
                break;
            }
            if (charClass == 1 && length == 0)
                break;
            if (length == 0 && (IsDigit(c) || (queryForm && c == '-')))
                number = true;
            store(length, c);
            lastClass = charClass;
        }
        if (length > 0 && lastClass != 0)
            --length;
        buffer[length] = '\0';
        if (length == kLongestRun - 1)
            length = 0;
    }
    if (!attempted)
        buffer[0] = '\0';
    buffer[words.WordLimit()] = '\0';
    if (bracket) {
        const size_t wordLength = std::strlen(buffer);
        std::memmove(buffer + 1, buffer, wordLength);
        buffer[0] = '(';
        buffer[wordLength + 1] = ')';
        buffer[wordLength + 2] = '\0';
    }
    return length;
}

} // namespace

static_assert(sizeof(KyWordCursor::WordBuffer) >= kLongestRun + 3,
              "a bracketed word of the longest run and its zero byte fit the buffer");

KyWordsAdapter::KyWordsAdapter(const std::string& folder) : Folder(folder) {
    const std::string base = IncludeTrailingBackslash(Folder);
    LoadWordList(base + "wrdstop.wrd", StopWords);
    LoadWordList(base + "wrdexept.wrd", Exceptions);
    LoadWordList(base + "wrdend.wrd", Endings);

    const TIniFile ini(base + "Dict.ini");
    if (!FileExists(ini.FileName()))
        PlatformLog("KyWordsAdapter: " + ini.FileName() +
                    " not found; the dictionary reads no words");
    MaxWordLen = ReadLength(ini, "MaxWordLen");
    MinWordLen = ReadLength(ini, "MinWordLen");
    Flags = ini.ReadInteger("Dictionary", "Flags", 0);
    WildChar = ini.ReadString("Dictionary", "WildChar", "");
    AllowDelimiters = ini.ReadString("Dictionary", "AllowDelimiters", "");
    AllowSymbols = ini.ReadString("Dictionary", "AllowSymbols", "");
    AllowDelimitersLength = static_cast<int32_t>(AllowDelimiters.size());
    AllowSymbolsLength = static_cast<int32_t>(AllowSymbols.size());
    for (size_t c = 0; c < classes_.size(); ++c)
        classes_[c] = ClassOf(static_cast<unsigned char>(c), AllowDelimiters, AllowSymbols);
    for (size_t c = 0; c < classes_.size(); ++c)
        caseBlind_ = caseBlind_ &&
                     classes_[c] ==
                         classes_[static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(c)))];

    UpperCaseList(StopWords);
    UpperCaseList(Exceptions);
    UpperCaseList(Endings);
    stopSet_ = KyWordSet(StopWords);
    exceptionSet_ = KyWordSet(Exceptions);
    endingSet_ = KyWordSet(Endings);
    for (int i = 0; i < Endings.Count(); ++i) {
        const std::string& ending = Endings.Strings(i);
        longestEnding_ = std::max(longestEnding_, ending.size());
        if (!ending.empty())
            endingStarts_.set(static_cast<unsigned char>(ending[0]));
    }
}

void KyWordsAdapter::SetSource(KyWordCursor& cursor, const char* text, int32_t length) const {
    cursor.Source = text;
    cursor.SourceSize = length;
    cursor.Position = 0;
    cursor.WordBuffer[0] = '\0';
    cursor.Words = weak_from_this().lock();
    RestrainCursor(cursor);
}

int KyWordsAdapter::ReadBlock(KyWordCursor& cursor, int fieldFlags) const {
    RestrainCursor(cursor);
    if (fieldFlags & RF_NOTPARSE) {
        if (cursor.Position >= cursor.SourceSize)
            return 0;
        const int32_t length = std::min(cursor.SourceSize, kLongestRun);
        std::memcpy(cursor.WordBuffer, cursor.Source, static_cast<size_t>(length));
        cursor.WordBuffer[length] = '\0';
        cursor.Position = cursor.SourceSize;
        return cursor.SourceSize;
    }
    if (Flags == 1)
        return ReadQueryWord(cursor);
    return ReadWord(*this, cursor, false);
}

int KyWordsAdapter::ReadBlockWithRestart(KyWordCursor& cursor, int32_t& restart) const {
    RestrainCursor(cursor);
    return ReadWord(*this, cursor, Flags == 1, &restart);
}

int KyWordsAdapter::ReadQueryWord(KyWordCursor& cursor) const {
    RestrainCursor(cursor);
    return ReadWord(*this, cursor, true);
}

std::string KyWordsAdapter::NormalizeWord(const std::string& word, bool& prefix) const {
    std::string upper = AnsiUpperCase(word);
    if (upper.empty() || upper.size() < static_cast<size_t>(std::max(MinWordLen, 0)))
        return {};
    if (CharClass(static_cast<unsigned char>(upper[0])) != 0)
        return {};
    const int32_t limit = WordLimit();
    if (upper.size() > static_cast<size_t>(limit)) {
        // The index keeps such a word as its first `limit` characters less their ending, which
        // can be shorter than limit - 2: the prefix asked for is never longer than that stem.
        const std::string stem = CheckUpperWord(upper.substr(0, static_cast<size_t>(limit)));
        upper.resize(std::min(stem.empty() ? upper.size() : stem.size(),
                              static_cast<size_t>(std::max(0, limit - 2))));
        upper += WildChar;
    }
    prefix = false;
    if (!WildChar.empty()) {
        const size_t wild = upper.find(WildChar);
        if (wild != std::string::npos) {
            prefix = true;
            upper.resize(wild);
            return upper;
        }
    }
    return CheckUpperWord(std::move(upper));
}

std::string KyWordsAdapter::CheckWord(const std::string& word) const {
    return CheckUpperWord(AnsiUpperCase(word));
}

bool KyWordsAdapter::IsStopWord(std::string_view word) const {
    return stopSet_.Contains(AnsiUpperCase(word));
}

std::string KyWordsAdapter::CheckUpperWord(std::string upper) const {
    if (stopSet_.Contains(upper))
        return {};
    if (upper.size() <= 3 || exceptionSet_.Contains(upper))
        return upper;
    // The first cut from the front is the longest ending; the stem keeps 3 characters.
    const std::string_view whole(upper);
    // Cuts that leave more than the longest ending, or a character no ending begins with,
    // can match none.
    for (size_t cut = std::max<size_t>(3, upper.size() - std::min(upper.size(), longestEnding_));
         cut < upper.size(); ++cut)
        if (endingStarts_.test(static_cast<unsigned char>(whole[cut])) &&
            endingSet_.Contains(whole.substr(cut))) {
            upper.resize(cut);
            return upper;
        }
    return upper;
}

int KyWordsAdapter::FindWord(const std::string& text, int start, int mode, int count, int& first,
                             int& end) const {
    start = std::max(start, 1);
    const int64_t limit =
        std::min(static_cast<int64_t>(text.size()), static_cast<int64_t>(start) + count);
    bool separatorSeen = start == 1;
    bool sentenceEnd = start == 1;
    first = 0;
    end = 0;
    int fragment = 0;
    int lastSentence = 0;
    int i = start;
    for (; i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[static_cast<size_t>(i) - 1]);
        if (CharClass(c) == 2) {
            separatorSeen = true;
            const bool pointBeforeSeparator =
                c == '.' && i + 1 < limit &&
                CharClass(static_cast<unsigned char>(text[static_cast<size_t>(i)])) == 2;
            if (c == '\r' || c == '\n' || c == '!' || c == '?' || c == ';' || pointBeforeSeparator)
                sentenceEnd = true;
            continue;
        }
        if (first == 0 && separatorSeen)
            first = i;
        end = i + 1;
        if (sentenceEnd) {
            sentenceEnd = false;
            if (mode == 1 && fragment == 0)
                fragment = i;
            lastSentence = i;
            if (mode == 0 && lastSentence - first > 6)
                break;
        }
        separatorSeen = false;
    }
    if (fragment == 0)
        fragment = first;
    if (end == 0)
        end = i;
    if (lastSentence > fragment)
        end = lastSentence;
    return fragment;
}

int32_t KyWordsAdapter::WordLimit() const {
    return std::clamp(MaxWordLen.load(), 0, kLongestRun);
}

int32_t IndexServerWordSize() {
    const int size = RegReadInt(HKEY_LOCAL_MACHINE, ProgramKey() + "\\DataSources\\KyDataServer44",
                                "SizeWordDef");
    if (size >= 1 && size < kLongestRun)
        return size;
    // -1 is a missing key and 0 a missing value; anything else is a value that cannot be.
    if (size < -1 || size >= kLongestRun)
        PlatformLog("KyWordsAdapter: SizeWordDef=" + IntToStr(size) + " is outside 1.." +
                    IntToStr(kLongestRun - 1) + "; words are cut at " + IntToStr(kDefaultWordSize) +
                    " characters");
    return kDefaultWordSize;
}
