#include "core/KyPhraseTrace.h"

#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// The check reads at most this much text and a little more from a place; a text no longer is
// read to its end from every place, as the trace reads it.
constexpr size_t kCheckWindow = 8192;
// A read that has not met the read from the start after this many words leaves the text
// without a trace.
constexpr int kLongestDetour = 8;

uint32_t HashOf(const char* word, size_t length, uint32_t hash = 2166136261u) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(word[i]);
        hash *= 16777619u;
    }
    return hash;
}

uint32_t WordHash(const char* word) {
    return HashOf(word, std::strlen(word));
}

uint64_t Mix(uint64_t hash, uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash;
}

uint64_t MixText(uint64_t hash, const std::string& text) {
    return Mix(Mix(hash, text.size()), HashOf(text.data(), text.size()));
}

} // namespace

uint64_t PhraseReadingFingerprint(const KyWordsAdapter& words) {
    uint64_t hash = 1;
    hash = Mix(hash, static_cast<uint32_t>(words.WordLimit()));
    hash = Mix(hash, static_cast<uint32_t>(words.MinWordLen));
    hash = Mix(hash, static_cast<uint32_t>(words.Flags));
    hash = MixText(hash, words.AllowDelimiters);
    hash = MixText(hash, words.AllowSymbols);
    for (int i = 0; i < words.StopWords.Count(); ++i)
        hash = MixText(hash, words.StopWords.Strings(i));
    return hash;
}

std::optional<std::vector<uint32_t>> PhraseWordHashes(const KyWordsAdapter& words,
                                                      const std::string& phrase) {
    const std::string value = AnsiUpperCase(phrase);
    std::vector<uint32_t> hashes;
    KyWordCursor reader;
    words.SetSource(reader, value.data(), static_cast<int32_t>(value.size()));
    while (words.ReadBlock(reader, 0) != 0) {
        if (words.CheckWord(reader.WordBuffer).empty())
            continue;
        // The check starts a read where the first word occurs after a non-word character;
        // the trace has the reads from word characters only.
        if (hashes.empty() &&
            words.CharClass(static_cast<unsigned char>(reader.WordBuffer[0])) != 0)
            return std::nullopt;
        hashes.push_back(WordHash(reader.WordBuffer));
    }
    return hashes;
}

bool MakePhraseTrace(const KyWordsAdapter& words, const std::string& text,
                     std::vector<uint32_t>& trace) {
    trace.clear();
    const std::string upper = AnsiUpperCase(text);
    if (upper.size() > kCheckWindow)
        return false;
    KyWordCursor cursor;
    words.SetSource(cursor, upper.data(), static_cast<int32_t>(upper.size()));
    // One read of the scanner from a place: the place after it, or -1 at the end.
    const auto read = [&](int32_t from) {
        cursor.Position = from;
        return words.ReadBlock(cursor, 0) != 0 ? cursor.Position : -1;
    };
    // The read from the start: at each place a read began, the number of words other than
    // stop words read before it.
    std::unordered_map<int32_t, uint32_t> keptBefore;
    std::vector<uint32_t> kept;
    int32_t at = 0;
    for (;;) {
        keptBefore[at] = static_cast<uint32_t>(kept.size());
        const int32_t next = read(at);
        if (next < 0)
            break;
        if (!words.CheckWord(cursor.WordBuffer).empty())
            kept.push_back(WordHash(cursor.WordBuffer));
        at = next;
    }
    trace.push_back(static_cast<uint32_t>(kept.size()));
    trace.insert(trace.end(), kept.begin(), kept.end());
    const size_t detoursAt = trace.size();
    trace.push_back(0);
    uint32_t detours = 0;
    std::vector<uint32_t> detour;
    const auto size = static_cast<int32_t>(upper.size());
    for (int32_t start = 0; start < size; ++start) {
        if (words.CharClass(static_cast<unsigned char>(upper[static_cast<size_t>(start)])) != 0 ||
            (start > 0 && words.CharClass(static_cast<unsigned char>(
                              upper[static_cast<size_t>(start) - 1])) == 0) ||
            keptBefore.count(start) != 0)
            continue;
        detour.clear();
        int32_t place = start;
        uint32_t meets = 0;
        bool met = false;
        for (int step = 0; step < kLongestDetour && !met; ++step) {
            const int32_t next = read(place);
            if (next < 0) {
                meets = static_cast<uint32_t>(kept.size());
                met = true;
                break;
            }
            if (!words.CheckWord(cursor.WordBuffer).empty())
                detour.push_back(WordHash(cursor.WordBuffer));
            const auto found = keptBefore.find(next);
            if (found != keptBefore.end()) {
                meets = found->second;
                met = true;
            }
            place = next;
        }
        if (!met) {
            trace.clear();
            return false;
        }
        // A read that only joins the one from the start a little later adds nothing.
        if (detour.size() <= meets &&
            std::equal(detour.begin(), detour.end(), kept.begin() + (meets - detour.size())))
            continue;
        trace.push_back(static_cast<uint32_t>(detour.size()));
        trace.push_back(meets);
        trace.insert(trace.end(), detour.begin(), detour.end());
        ++detours;
    }
    trace[detoursAt] = detours;
    return true;
}

bool PhraseTraceSound(const uint32_t* trace, size_t length) {
    if (length < 2 || trace[0] > length - 2)
        return false;
    const uint32_t words = trace[0];
    size_t at = 1 + size_t{words};
    const uint32_t detours = trace[at++];
    for (uint32_t d = 0; d < detours; ++d) {
        if (length - at < 2)
            return false;
        const uint32_t count = trace[at];
        const uint32_t meets = trace[at + 1];
        at += 2;
        if (meets > words || count > length - at)
            return false;
        at += count;
    }
    return at == length;
}

bool PhraseTraceMayHold(const uint32_t* trace, const std::vector<uint32_t>& phrase) {
    if (phrase.empty())
        return false;
    const uint32_t words = trace[0];
    const uint32_t* kept = trace + 1;
    const size_t n = phrase.size();
    if (n <= words)
        for (size_t i = 0; i + n <= words; ++i)
            if (kept[i] == phrase[0] && std::equal(phrase.begin(), phrase.end(), kept + i))
                return true;
    size_t at = 1 + size_t{words};
    const uint32_t detours = trace[at++];
    for (uint32_t d = 0; d < detours; ++d) {
        const uint32_t count = trace[at];
        const uint32_t meets = trace[at + 1];
        const uint32_t* own = trace + at + 2;
        at += 2 + size_t{count};
        bool same = true;
        for (size_t k = 0; k < n && same; ++k) {
            if (k < count)
                same = own[k] == phrase[k];
            else
                same = meets + (k - count) < words && kept[meets + (k - count)] == phrase[k];
        }
        if (same)
            return true;
    }
    return false;
}
