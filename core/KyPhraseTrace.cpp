#include "core/KyPhraseTrace.h"

#include "core/KyPairFilter.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace {

// The check reads at most this much text and a little more from a place; a text no longer is
// read to its end from every place, as the trace reads it.
constexpr size_t kCheckWindow = 8192;
// A read that has not met the read from the start after this many words leaves the text
// without a trace.
constexpr int kLongestDetour = 8;
// The check looks for the end of a sentence only this far from the phrase's first letter.
constexpr uint32_t kShortestSentence = 6;

// Layout: the counts first, so that a judgement finds all it needs to place the rest in one
// line of memory: words N, detours D, sentence starts S, one more than the place of the last
// word character the sentence search looks at, the text's length; then N hashes, N checks, N
// places (the place after the word in the low half; one more than the place of its own first
// letter, or 0, in the high half); each detour as count, meeting word, hashes; the places of
// the sentence starts.
constexpr size_t kCounts = 5;

uint32_t HashOf(const char* word, size_t length, uint32_t hash) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(word[i]);
        hash *= 16777619u;
    }
    return hash;
}

uint32_t WordHash(const char* word) {
    return HashOf(word, std::strlen(word), 2166136261u);
}

uint32_t WordCheck(const char* word) {
    return HashOf(word, std::strlen(word), 0x811C9DC5u ^ 0x5BD1E995u) ^ 0x9E3779B9u;
}

uint64_t Mix(uint64_t hash, uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash;
}

uint64_t MixText(uint64_t hash, const std::string& text) {
    return Mix(Mix(hash, text.size()), HashOf(text.data(), text.size(), 2166136261u));
}

bool Sentence(unsigned char c) {
    return c == '\r' || c == '\n' || c == '!' || c == '?' || c == ';';
}

// The fragment end the check's sentence search gives for a read from the place, as a
// 1-based position relative to it.
uint32_t FragmentEnd(const uint32_t* starts, uint32_t count, uint32_t lastWord, uint32_t length,
                     uint32_t place) {
    if (place + 1 >= length || lastWord <= place)
        return 1;
    const uint32_t* after = std::upper_bound(starts, starts + count, place);
    const uint32_t* far = std::upper_bound(after, starts + count, place + kShortestSentence);
    if (far != starts + count)
        return *far - place + 1;
    if (far != after)
        return *(far - 1) - place + 1;
    return lastWord - place + 1;
}

// The first place in [from, end) holding the value, or end: four words to a vector compare,
// since a phrase check scans every word of every candidate's trace.
size_t FirstOf(const uint32_t* values, size_t from, size_t end, uint32_t value) {
    using Lanes = uint32_t __attribute__((vector_size(16)));
    const Lanes sought = {value, value, value, value};
    size_t i = from;
    for (; i + 8 <= end; i += 8) {
        Lanes low;
        Lanes high;
        std::memcpy(&low, values + i, sizeof low);
        std::memcpy(&high, values + i + 4, sizeof high);
        const Lanes hits = (low == sought) | (high == sought);
        uint64_t any[2];
        std::memcpy(any, &hits, sizeof any);
        if ((any[0] | any[1]) != 0)
            break;
    }
    for (; i < end; ++i)
        if (values[i] == value)
            return i;
    return end;
}

} // namespace

uint64_t PhraseReadingFingerprint(const KyWordsAdapter& words) {
    uint64_t hash = 2;
    hash = Mix(hash, static_cast<uint32_t>(words.WordLimit()));
    hash = Mix(hash, static_cast<uint32_t>(words.MinWordLen));
    hash = Mix(hash, static_cast<uint32_t>(words.Flags));
    hash = MixText(hash, words.AllowDelimiters);
    hash = MixText(hash, words.AllowSymbols);
    for (int i = 0; i < words.StopWords.Count(); ++i)
        hash = MixText(hash, words.StopWords.Strings(i));
    return hash;
}

std::optional<KyPhraseWords> PhraseWordsOf(const KyWordsAdapter& words, const std::string& phrase) {
    // A prefix matches words a trace knows only by their hashes.
    if (!words.WildChar.empty() && phrase.find(words.WildChar) != std::string::npos)
        return std::nullopt;
    const std::string value = AnsiUpperCase(phrase);
    KyPhraseWords found;
    found.Least = 2 * value.size();
    KyWordCursor reader;
    words.SetSource(reader, value.data(), static_cast<int32_t>(value.size()));
    while (words.ReadBlock(reader, 0) != 0) {
        if (words.CheckWord(reader.WordBuffer).empty())
            continue;
        // The check starts a read where the first word occurs after a non-word character;
        // the trace has the reads from word characters only.
        if (found.Hashes.empty() &&
            words.CharClass(static_cast<unsigned char>(reader.WordBuffer[0])) != 0)
            return std::nullopt;
        found.Hashes.push_back(WordHash(reader.WordBuffer));
        found.Checks.push_back(WordCheck(reader.WordBuffer));
    }
    for (size_t i = 1; i < found.Hashes.size(); ++i)
        found.Pairs.push_back(WordPair(found.Hashes[i - 1], found.Hashes[i]));
    return found;
}

bool MakePhraseTrace(const KyWordsAdapter& words, const std::string& text,
                     std::vector<uint32_t>& trace, std::string* fromStart) {
    trace.clear();
    if (fromStart)
        fromStart->clear();
    const std::string upper = AnsiUpperCase(text);
    if (upper.size() > kCheckWindow)
        return false;
    const auto size = static_cast<int32_t>(upper.size());
    const auto classOf = [&](int32_t at) {
        return words.CharClass(static_cast<unsigned char>(upper[static_cast<size_t>(at)]));
    };
    KyWordCursor cursor;
    words.SetSource(cursor, upper.data(), size);
    // One read of the scanner from a place: the place after it, or -1 at the end.
    const auto read = [&](int32_t from) {
        cursor.Position = from;
        return words.ReadBlock(cursor, 0) != 0 ? cursor.Position : -1;
    };
    // CheckWord would give a word; its stem is not needed.
    const auto kept = [&] {
        return cursor.WordBuffer[0] != '\0' && !words.IsStopWord(cursor.WordBuffer);
    };
    // The check ends the phrase before the separator the read stepped over.
    const auto endOf = [&](int32_t next) {
        return static_cast<uint32_t>(next > 0 && classOf(next - 1) == 2 ? next - 1 : next);
    };
    // A read whose first word lies at its start begins the check's read of that word.
    const auto literalAt = [&](int32_t start) {
        const size_t length = std::strlen(cursor.WordBuffer);
        return length > 0 &&
               upper.compare(static_cast<size_t>(start), length, cursor.WordBuffer) == 0;
    };
    // What a read from a place gives: the place after it (-1 at the end), and its word.
    struct Read {
        int32_t Next = -1;
        bool Kept = false;
        bool Literal = false;
        uint32_t Hash = 0;
        uint32_t End = 0;
    };
    const auto readFrom = [&](int32_t start) {
        Read found;
        found.Next = read(start);
        if (found.Next >= 0) {
            found.Kept = kept();
            found.Literal = found.Kept && literalAt(start);
            found.Hash = WordHash(cursor.WordBuffer);
            found.End = endOf(found.Next);
        }
        return found;
    };
    // The read from the start, read once: each of its reads is kept as read from the place it
    // began and, where the scanner names one, from the place that gives the same read, so the
    // reads from the words' first letters below mostly need no reading of their own. The number
    // of words other than stop words read before each place a read began.
    std::vector<Read> reads;
    std::vector<uint32_t> keptBefore;
    std::vector<int32_t> readAt(static_cast<size_t>(size) + 1, -1);
    std::vector<int32_t> repeatedAt(static_cast<size_t>(size), -1);
    std::vector<Read> repeats;
    std::vector<uint32_t> hashes;
    std::vector<uint32_t> checks;
    std::vector<uint32_t> places;
    int32_t at = 0;
    for (;;) {
        readAt[static_cast<size_t>(at)] = static_cast<int32_t>(reads.size());
        keptBefore.push_back(static_cast<uint32_t>(hashes.size()));
        cursor.Position = at;
        int32_t restart = -1;
        Read found;
        found.Next = words.ReadBlockWithRestart(cursor, restart) != 0 ? cursor.Position : -1;
        if (found.Next < 0) {
            reads.push_back(found);
            break;
        }
        found.Kept = kept();
        found.Hash = WordHash(cursor.WordBuffer);
        found.End = endOf(found.Next);
        if (fromStart)
            fromStart->append(cursor.WordBuffer, std::strlen(cursor.WordBuffer) + 1);
        Read repeated = found;
        found.Literal = found.Kept && literalAt(at);
        reads.push_back(found);
        if (restart > at) {
            repeated.Literal = found.Kept && literalAt(restart);
            repeatedAt[static_cast<size_t>(restart)] = static_cast<int32_t>(repeats.size());
            repeats.push_back(repeated);
        }
        if (found.Kept) {
            hashes.push_back(found.Hash);
            checks.push_back(WordCheck(cursor.WordBuffer));
            places.push_back(found.End);
        }
        at = found.Next;
    }
    const auto count = static_cast<uint32_t>(hashes.size());
    std::vector<uint32_t> detours;
    uint32_t detourCount = 0;
    std::vector<uint32_t> detour;
    for (int32_t start = 0; start < size; ++start) {
        if (classOf(start) != 0 || (start > 0 && classOf(start - 1) == 0))
            continue;
        const int32_t onTheWay = readAt[static_cast<size_t>(start)];
        const int32_t repeat = repeatedAt[static_cast<size_t>(start)];
        const Read first = onTheWay >= 0 ? reads[static_cast<size_t>(onTheWay)]
                           : repeat >= 0 ? repeats[static_cast<size_t>(repeat)]
                                         : readFrom(start);
        if (first.Next < 0)
            continue;
        // The word's own first letter, when the read from it is the read from the start
        // from that word on, ending where it ends.
        const auto own = [&](uint32_t word) {
            if (first.Literal && word < count && (places[word] >> 16) == 0 &&
                (places[word] & 0xFFFF) == first.End)
                places[word] |= static_cast<uint32_t>(start + 1) << 16;
        };
        if (onTheWay >= 0) {
            own(keptBefore[static_cast<size_t>(onTheWay)]);
            continue;
        }
        detour.assign(first.Kept ? 1 : 0, first.Hash);
        uint32_t meets = count;
        bool met = true;
        int32_t next = first.Next;
        for (int step = 1; next >= 0; ++step) {
            const int32_t joined = readAt[static_cast<size_t>(next)];
            if (joined >= 0) {
                meets = keptBefore[static_cast<size_t>(joined)];
                break;
            }
            if (step == kLongestDetour) {
                met = false;
                break;
            }
            next = read(next);
            if (next >= 0 && kept())
                detour.push_back(WordHash(cursor.WordBuffer));
        }
        if (!met)
            return false;
        // A read that only joins the one from the start a little later adds nothing.
        if (detour.size() <= meets &&
            std::equal(detour.begin(), detour.end(), hashes.begin() + (meets - detour.size()))) {
            if (!detour.empty())
                own(meets - static_cast<uint32_t>(detour.size()));
            continue;
        }
        detours.push_back(static_cast<uint32_t>(detour.size()));
        detours.push_back(meets);
        detours.insert(detours.end(), detour.begin(), detour.end());
        ++detourCount;
    }
    // Where the check's sentence search sees sentences begin: at a word character after an
    // end of sentence, looking at every character but the last.
    std::vector<uint32_t> sentences;
    uint32_t lastWord = 0;
    bool sentenceEnd = true;
    for (int32_t i = 0; i + 1 < size; ++i) {
        const auto c = static_cast<unsigned char>(upper[static_cast<size_t>(i)]);
        if (classOf(i) == 2) {
            if (Sentence(c) || (c == '.' && i + 2 < size && classOf(i + 1) == 2))
                sentenceEnd = true;
            continue;
        }
        lastWord = static_cast<uint32_t>(i) + 1;
        if (sentenceEnd)
            sentences.push_back(static_cast<uint32_t>(i));
        sentenceEnd = false;
    }
    trace.assign({count, detourCount, static_cast<uint32_t>(sentences.size()), lastWord,
                  static_cast<uint32_t>(size)});
    trace.insert(trace.end(), hashes.begin(), hashes.end());
    trace.insert(trace.end(), checks.begin(), checks.end());
    trace.insert(trace.end(), places.begin(), places.end());
    trace.insert(trace.end(), detours.begin(), detours.end());
    trace.insert(trace.end(), sentences.begin(), sentences.end());
    return true;
}

bool PhraseTraceShaped(const uint32_t* trace, size_t length) {
    if (length < kCounts)
        return false;
    const uint32_t words = trace[0];
    const uint32_t detours = trace[1];
    const uint32_t sentences = trace[2];
    if (words > (length - kCounts) / 3 || sentences > length - kCounts - 3 * size_t{words})
        return false;
    // The detours fill what lies between the places and the sentence starts.
    const size_t end = length - sentences;
    size_t at = kCounts + 3 * size_t{words};
    for (uint32_t d = 0; d < detours; ++d) {
        if (end - at < 2)
            return false;
        const uint32_t count = trace[at];
        const uint32_t meets = trace[at + 1];
        at += 2;
        if (meets > words || count > end - at)
            return false;
        at += count;
    }
    return at == end;
}

bool PhraseTraceSound(const uint32_t* trace, size_t length) {
    if (!PhraseTraceShaped(trace, length))
        return false;
    const uint32_t words = trace[0];
    const uint32_t sentences = trace[2];
    const uint32_t lastWord = trace[3];
    const uint32_t size = trace[4];
    const uint32_t* starts = trace + length - sentences;
    if (size > kCheckWindow || lastWord > size)
        return false;
    for (uint32_t s = 0; s < sentences; ++s)
        if (starts[s] >= size || (s > 0 && starts[s] <= starts[s - 1]))
            return false;
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t place = trace[kCounts + 2 * size_t{words} + w];
        if ((place & 0xFFFF) > size || (place >> 16) > size)
            return false;
    }
    return true;
}

std::vector<uint64_t> TracePairs(const uint32_t* trace) {
    const uint32_t words = trace[0];
    const uint32_t detours = trace[1];
    const uint32_t* hashes = trace + kCounts;
    std::vector<uint64_t> pairs;
    for (uint32_t i = 1; i < words; ++i)
        pairs.push_back(WordPair(hashes[i - 1], hashes[i]));
    size_t at = kCounts + 3 * size_t{words};
    for (uint32_t d = 0; d < detours; ++d) {
        const uint32_t count = trace[at];
        const uint32_t meets = trace[at + 1];
        const uint32_t* own = trace + at + 2;
        for (uint32_t k = 1; k < count; ++k)
            pairs.push_back(WordPair(own[k - 1], own[k]));
        if (count > 0 && meets < words)
            pairs.push_back(WordPair(own[count - 1], hashes[meets]));
        at += 2 + size_t{count};
    }
    return pairs;
}

KyTraceVerdict JudgePhraseTrace(const uint32_t* trace, size_t length, const KyPhraseWords& phrase) {
    const std::vector<uint32_t>& sought = phrase.Hashes;
    if (sought.empty())
        return KyTraceVerdict::Absent;
    // Each count is read once and every read is bounded by it, so that a trace whose memory
    // changes while it is judged (a file written in place under its mapping) is never read
    // outside its length: the worst it gives is a wrong answer.
    if (length < kCounts)
        return KyTraceVerdict::Unsure;
    const uint32_t words = trace[0];
    const uint32_t detours = trace[1];
    const uint32_t sentences = trace[2];
    const uint32_t lastWord = trace[3];
    const uint32_t size = trace[4];
    if (words > (length - kCounts) / 3 || sentences > length - kCounts - 3 * size_t{words})
        return KyTraceVerdict::Unsure;
    const uint32_t* hashes = trace + kCounts;
    const uint32_t* checks = hashes + words;
    const uint32_t* places = checks + words;
    const uint32_t* starts = trace + length - sentences;
    const size_t n = sought.size();
    bool held = false;
    const size_t last = n <= words ? words - n + 1 : 0;
    for (size_t i = FirstOf(hashes, 0, last, sought[0]); i < last;
         i = FirstOf(hashes, i + 1, last, sought[0])) {
        if (!std::equal(sought.begin(), sought.end(), hashes + i))
            continue;
        held = true;
        const uint32_t own = places[i] >> 16;
        if (own == 0 || !std::equal(phrase.Checks.begin(), phrase.Checks.end(), checks + i))
            continue;
        const uint32_t place = own - 1;
        const uint32_t end = (places[i + n - 1] & 0xFFFF) - place;
        const uint32_t fragment = FragmentEnd(starts, sentences, lastWord, size, place);
        if (end <= std::max<size_t>(fragment, phrase.Least))
            return KyTraceVerdict::Found;
    }
    const size_t detoursEnd = length - sentences;
    size_t at = kCounts + 3 * size_t{words};
    for (uint32_t d = 0; d < detours && !held; ++d) {
        if (detoursEnd - at < 2)
            return KyTraceVerdict::Unsure;
        const uint32_t count = trace[at];
        const uint32_t meets = trace[at + 1];
        at += 2;
        if (count > detoursEnd - at)
            return KyTraceVerdict::Unsure;
        const uint32_t* own = trace + at;
        bool same = true;
        for (size_t k = 0; k < n && same; ++k)
            same = k < count
                       ? own[k] == sought[k]
                       : meets + (k - count) < words && hashes[meets + (k - count)] == sought[k];
        held = same;
        at += count;
    }
    return held ? KyTraceVerdict::Unsure : KyTraceVerdict::Absent;
}
