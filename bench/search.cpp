// Queries on the seeded folder corpus of index_folder: word, prefix and two-word phrase queries
// through the data module (parser, index server, record store and phrase check) against the
// same words on an omindex database of the UTF-8 copy, each engine in a child process of its
// own, top 10 by the default order. Xapian answers each query twice: with its match count
// exact (get_mset(0, 10, all), what our pages show), then as an application asks it
// (get_mset(0, 10), which may stop early and estimate the count), that pass second.
// Our index keeps words without their dictionary endings and leaves stop words out, a prefix
// is compared with those index words, and a phrase is checked in the stored text word for
// word with stop words passed over; Xapian keeps every word as it stands. So each hit count
// is compared twice: with Xapian's answer to the timed query, and like for like, with its
// count for the corpus words our dictionary makes the query's index word (or whose index word
// begins with the prefix), and for a phrase of the query's words other than stop words, with
// any run of the corpus's stop words between two of them (Xapian's phrase needs its words side
// by side, where ours passes over stop words).
// Then crafted queries, each timed against a plain two-word query in the same run: repeated
// terms that expand to many groups, the heaviest expansions the caps let through, queries the
// caps refuse, deep nesting, a 30-word phrase, EX of a phrase and phrases ending in a prefix.
// Usage: search [documents].
#include "bench/FolderCorpus.h"
#include "core/KyQueryProxy.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"

#include <xapian.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr const char* kTool = "search";
constexpr long kDefaultDocuments = 5000;
constexpr uint64_t kQuerySeed = 20261217;
constexpr size_t kWordQueries = 10000;
constexpr size_t kPrefixQueries = 1000;
constexpr size_t kPhraseQueries = 1000;
constexpr size_t kPrefixLength = 4;
constexpr size_t kTop = 10;

enum Kind { kWord, kPrefix, kPhrase, kKinds };
const char* const kKindNames[kKinds] = {"word", "prefix", "phrase"};

struct Query {
    Kind What;
    std::string Ours;               // the query text, 1251
    std::vector<std::string> Terms; // Xapian's terms or prefix, UTF-8
};

struct Answer {
    long Hits = -1;
    long LikeHits = -1;        // Xapian only
    double Seconds = 0;        // Xapian: with the exact count
    double DefaultSeconds = 0; // Xapian only: as get_mset's defaults give it
    double CpuSeconds = 0;     // ours only: the processor time of the query
};

std::string Utf8Of(const std::string& ansi) {
    std::string utf8;
    AnsiToUtf8(ansi, utf8);
    return utf8;
}

// Two words that follow each other with only a blank between them, from a corpus document.
bool PhraseFrom(const fs::path& ansi, long documents, Random& random, std::string& first,
                std::string& second) {
    const long d = static_cast<long>(random.Below(static_cast<uint64_t>(documents)));
    const fs::path path = ansi / ("f" + std::to_string(d / kDocumentsPerFolder)) /
                          ("doc" + std::to_string(d) + ".txt");
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::vector<bool> blankAfter;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '.' || c == '\r' || c == '\n') {
            if (!word.empty()) {
                words.push_back(word);
                blankAfter.push_back(c == ' ');
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.size() < 2)
        return false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const size_t i = static_cast<size_t>(random.Below(words.size() - 1));
        if (blankAfter[i] && words[i] != words[i + 1]) {
            first = words[i];
            second = words[i + 1];
            return true;
        }
    }
    return false;
}

std::vector<Query> MakeQueries(const fs::path& ansi, long documents) {
    Random corpus(kCorpusSeed);
    const FolderVocabulary vocabulary(corpus);
    Random random(kQuerySeed);
    const auto language = [&]() -> const std::vector<std::string>& {
        return random.Below(100) < 60 ? vocabulary.English : vocabulary.Russian;
    };
    std::vector<Query> queries;
    for (size_t i = 0; i < kWordQueries; ++i) {
        const std::string& word = language()[ZipfRank(random)];
        queries.push_back({kWord, word, {Utf8Of(word)}});
    }
    for (size_t i = 0; i < kPrefixQueries; ++i) {
        const std::string prefix = language()[ZipfRank(random)].substr(0, kPrefixLength);
        queries.push_back({kPrefix, prefix + "*", {Utf8Of(prefix)}});
    }
    while (queries.size() < kWordQueries + kPrefixQueries + kPhraseQueries) {
        std::string first;
        std::string second;
        if (PhraseFrom(ansi, documents, random, first, second))
            queries.push_back(
                {kPhrase, "\"" + first + " " + second + "\"", {Utf8Of(first), Utf8Of(second)}});
    }
    return queries;
}

bool SearchOurs(const std::vector<Query>& queries, SharedArray<Answer>& answers) {
    KyDataModule module(kInitText);
    KySubjectArea* area = module.Kernel->FindSubjectArea("Documents");
    if (!area)
        return Fail(kTool, "the subject area Documents is not loaded");
    std::vector<int> top;
    for (size_t i = 0; i < queries.size(); ++i) {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        KyQueryProxy proxy("QueryProxy", area, queries[i].Ours);
        proxy.ZoneName = kBenchZone;
        const int status = proxy.Status == 1 ? module.Search(proxy) : proxy.Status;
        top.clear();
        for (int r = 0; r < proxy.Result.Count() && top.size() < kTop; ++r)
            top.push_back(proxy.Result.Get(r));
        answers[i].Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        answers[i].CpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        if (status != 1 && status != 148)
            return Fail(kTool, "query \"" + queries[i].Ours + "\" gave " + std::to_string(status));
        answers[i].Hits = proxy.Result.Count();
    }
    return true;
}

// The words of a corpus document, without its sentence ends.
std::vector<std::string> DocumentWords(const fs::path& ansi, long d) {
    const fs::path path = ansi / ("f" + std::to_string(d / kDocumentsPerFolder)) /
                          ("doc" + std::to_string(d) + ".txt");
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '.' || c == '\r' || c == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The corpus words (UTF-8) by the index word our dictionary makes of them.
using IndexWords = std::map<std::string, std::vector<std::string>>;

IndexWords CorpusIndexWords(const KyWordsAdapter& words) {
    Random corpus(kCorpusSeed);
    const FolderVocabulary vocabulary(corpus);
    IndexWords index;
    for (const auto* language : {&vocabulary.English, &vocabulary.Russian})
        for (const std::string& word : *language) {
            bool prefix = false;
            const std::string indexWord = words.NormalizeWord(word, prefix);
            if (!indexWord.empty())
                index[indexWord].push_back(Utf8Of(AnsiLowerCase(word)));
        }
    for (auto& [indexWord, forms] : index) {
        std::sort(forms.begin(), forms.end());
        forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    }
    return index;
}

// The corpus words whose index word is the query word's (begins with the prefix); none for a
// stop word.
std::vector<std::string> SameIndexWords(const KyWordsAdapter& words, const IndexWords& index,
                                        const std::string& ansi, bool prefix) {
    std::vector<std::string> forms;
    if (prefix) {
        const std::string upper = AnsiUpperCase(ansi);
        for (auto it = index.lower_bound(upper);
             it != index.end() && it->first.compare(0, upper.size(), upper) == 0; ++it)
            forms.insert(forms.end(), it->second.begin(), it->second.end());
        return forms;
    }
    bool cut = false;
    const auto found = index.find(words.NormalizeWord(ansi, cut));
    return found == index.end() ? forms : found->second;
}

Xapian::Query AnyOf(const std::vector<std::string>& forms) {
    return Xapian::Query(Xapian::Query::OP_OR, forms.begin(), forms.end());
}

// The words our phrase check passes over (stop words) as the corpus holds them, UTF-8, and the
// longest run of them in a text.
struct PassedOver {
    std::vector<std::string> Words;
    size_t LongestRun = 0;
};

PassedOver PassedOverWords(const KyWordsAdapter& words, const fs::path& ansi, long documents) {
    std::set<std::string> seen;
    PassedOver passed;
    for (long d = 0; d < documents; ++d) {
        size_t run = 0;
        for (const std::string& word : DocumentWords(ansi, d)) {
            if (!words.CheckWord(word).empty()) {
                run = 0;
                continue;
            }
            seen.insert(Utf8Of(AnsiLowerCase(word)));
            passed.LongestRun = std::max(passed.LongestRun, ++run);
        }
    }
    passed.Words.assign(seen.begin(), seen.end());
    return passed;
}

// Xapian's phrases of the kept words from the next one on, after the terms so far, with every
// run of passed-over words up to the longest the corpus holds between two kept words.
void PhrasesOverStopWords(const PassedOver& passed, const std::vector<std::string>& kept,
                          size_t next, std::vector<std::string>& terms,
                          std::vector<Xapian::Query>& phrases) {
    terms.push_back(kept[next]);
    if (next + 1 == kept.size()) {
        phrases.emplace_back(Xapian::Query::OP_PHRASE, terms.begin(), terms.end());
    } else {
        const std::function<void(size_t)> gap = [&](size_t left) {
            PhrasesOverStopWords(passed, kept, next + 1, terms, phrases);
            for (size_t w = 0; left > 0 && w < passed.Words.size(); ++w) {
                terms.push_back(passed.Words[w]);
                gap(left - 1);
                terms.pop_back();
            }
        };
        gap(passed.LongestRun);
    }
    terms.pop_back();
}

// The query that asks Xapian what ours answers; an empty query finds nothing.
Xapian::Query LikeQuery(const KyWordsAdapter& words, const IndexWords& index,
                        const PassedOver& passed, const Query& query,
                        const std::vector<std::string>& ansiTerms) {
    if (query.What != kPhrase)
        return AnyOf(SameIndexWords(words, index, ansiTerms[0], query.What == kPrefix));
    std::vector<std::string> kept;
    for (const std::string& term : ansiTerms) {
        bool cut = false;
        if (!words.NormalizeWord(term, cut).empty())
            kept.push_back(Utf8Of(AnsiLowerCase(term)));
    }
    if (kept.size() == 1)
        return Xapian::Query(kept[0]);
    std::vector<Xapian::Query> phrases;
    std::vector<std::string> terms;
    if (!kept.empty())
        PhrasesOverStopWords(passed, kept, 0, terms, phrases);
    return Xapian::Query(Xapian::Query::OP_OR, phrases.begin(), phrases.end());
}

// Our query text's words in 1251: the word, the prefix before "*", or the phrase's words.
std::vector<std::string> AnsiTerms(const Query& query) {
    std::string text = query.Ours;
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
    std::vector<std::string> terms;
    for (size_t start = 0; start < text.size();) {
        const size_t blank = std::min(text.find(' ', start), text.size());
        terms.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return terms;
}

// Xapian's like-for-like count of every query, untimed.
bool CountLikeForLike(Xapian::Database& db, const fs::path& ansi, long documents,
                      const std::vector<Query>& queries, SharedArray<Answer>& answers) {
    KyDataModule module(kInitText);
    const KySubjectArea* area = module.Kernel->FindSubjectArea("Documents");
    const std::shared_ptr<KyWordsAdapter> words = area ? area->Words() : nullptr;
    if (!words)
        return Fail(kTool, "the subject area Documents has no dictionary");
    const IndexWords index = CorpusIndexWords(*words);
    const PassedOver passed = PassedOverWords(*words, ansi, documents);
    Xapian::Enquire enquire(db);
    for (size_t i = 0; i < queries.size(); ++i) {
        enquire.set_query(LikeQuery(*words, index, passed, queries[i], AnsiTerms(queries[i])));
        answers[i].LikeHits =
            static_cast<long>(enquire.get_mset(0, 0, db.get_doccount()).get_matches_estimated());
    }
    return true;
}

Xapian::Query XapianQuery(const Query& query) {
    if (query.What == kWord)
        return Xapian::Query(query.Terms[0]);
    if (query.What == kPrefix)
        return Xapian::Query(Xapian::Query::OP_WILDCARD, query.Terms[0]);
    return Xapian::Query(Xapian::Query::OP_PHRASE, query.Terms.begin(), query.Terms.end());
}

bool SearchXapian(const fs::path& database, const fs::path& ansi, long documents,
                  const std::vector<Query>& queries, SharedArray<Answer>& answers) {
    try {
        Xapian::Database db(database.string());
        Xapian::Enquire enquire(db);
        const Xapian::doccount all = db.get_doccount();
        for (size_t i = 0; i < queries.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            enquire.set_query(XapianQuery(queries[i]));
            const Xapian::MSet top = enquire.get_mset(0, kTop, all);
            answers[i].Seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            answers[i].Hits = static_cast<long>(top.get_matches_estimated());
        }
        for (size_t i = 0; i < queries.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            enquire.set_query(XapianQuery(queries[i]));
            const Xapian::MSet top = enquire.get_mset(0, kTop);
            answers[i].DefaultSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        return CountLikeForLike(db, ansi, documents, queries, answers);
    } catch (const Xapian::Error& e) {
        return Fail(kTool, "Xapian: " + e.get_description());
    }
}

// A crafted query and its text, 1251.
struct Crafted {
    std::string Name;
    std::string Text;
};

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

std::string Repeat(const std::string& item, size_t times, const std::string& separator) {
    return Joined(std::vector<std::string>(times, item), separator);
}

// The crafted queries; gives the English words of the corpus by rank, most frequent first.
std::vector<std::string> CraftedQueries(const fs::path& ansi, long documents,
                                        std::vector<Crafted>& crafted) {
    Random corpus(kCorpusSeed);
    const FolderVocabulary vocabulary(corpus);
    const std::vector<std::string>& w = vocabulary.English;
    // The repeated shapes take the most frequent words of the shortest length and as many
    // repeats as 4,096 bytes hold.
    std::vector<std::string> shortest;
    for (size_t length = 1; shortest.size() < 5; ++length)
        for (size_t i = 0; i < 200 && shortest.size() < 5; ++i)
            if (w[i].size() == length)
                shortest.push_back(w[i]);
    const std::string& cat = shortest[0];
    const std::string& dog = shortest[1];
    const size_t catRepeats = (QLTranslator::kMaxQueryBytes - 3) / (2 * (cat.size() + 1));
    const std::string& xx = shortest[2];
    const std::string& yy = shortest[3];
    const std::string& zz = shortest[4];
    const size_t xxRepeats = 256;
    const size_t zzRepeats =
        (QLTranslator::kMaxQueryBytes - 8 - xxRepeats * (xx.size() + 1) - 4 * (yy.size() + 1)) /
        (zz.size() + 1);
    // (a|b)&(c|d)&... of distinct words: 2^n groups of n terms.
    const auto pairs = [&w](size_t n, size_t from) {
        std::vector<std::string> groups;
        for (size_t i = 0; i < n; ++i)
            groups.push_back("(" + w[from + 2 * i] + "|" + w[from + 2 * i + 1] + ")");
        return Joined(groups, "&");
    };
    // The vocabulary's words are drawn from syllables and may repeat.
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (size_t i = 1; distinct.size() < 257; ++i)
        if (seen.insert(AnsiUpperCase(w[i])).second)
            distinct.push_back(w[i]);
    const std::string extra = distinct.back();
    distinct.pop_back();
    std::vector<std::string> first32(distinct.begin(), distinct.begin() + 32);
    std::vector<std::string> second32(distinct.begin() + 32, distinct.begin() + 64);
    std::vector<std::string> chain(distinct.begin() + 64, distinct.begin() + 79);
    Random random(kQuerySeed + 1);
    std::vector<std::string> phrase;
    while (phrase.size() < 30) {
        const std::vector<std::string> words =
            DocumentWords(ansi, static_cast<long>(random.Below(static_cast<uint64_t>(documents))));
        if (words.size() >= 40) {
            const size_t at = static_cast<size_t>(random.Below(words.size() - 30));
            phrase.assign(words.begin() + static_cast<std::ptrdiff_t>(at),
                          words.begin() + static_cast<std::ptrdiff_t>(at + 30));
        }
    }
    // Phrases of a frequent word and a one-letter prefix, ORed: no trace decides for a prefix.
    const auto prefixPhrases = [&w](size_t n) {
        std::vector<std::string> phrases;
        for (size_t i = 0; i < n; ++i)
            phrases.push_back("\"" + w[1 + i] + " " + w[2 + i].substr(0, 1) + "*\"");
        return Joined(phrases, " OR ");
    };
    // Phrases of two frequent words each, ORed: every document holding both has its trace judged.
    std::vector<std::string> frequentPhrases;
    for (size_t i = 1; i <= 32; ++i)
        frequentPhrases.push_back("\"" + w[i] + " " + w[i + 1] + "\"");
    std::string nested = w[1] + "|" + w[2];
    for (int i = 0; i < 31; ++i)
        nested = "(" + nested + ")&" + w[3 + i % 8];
    crafted = {
        {"(cat|cat|..x" + std::to_string(catRepeats) + ")&dog&dog..",
         "(" + Repeat(cat, catRepeats, "|") + ")&" + Repeat(dog, catRepeats, "&")},
        {"(xx|..x256)&(yy|yy|yy|yy)&zz..x" + std::to_string(zzRepeats),
         "(" + Repeat(xx, xxRepeats, "|") + ")&(" + Repeat(yy, 4, "|") + ")&" +
             Repeat(zz, zzRepeats, "&")},
        {"256 groups of 8 distinct words", pairs(8, 1)},
        {"1024 groups of 10 distinct words (refused)", pairs(10, 1)},
        {"2048 groups (refused)", pairs(11, 1)},
        {"1024 groups x 4 terms (at the cap)",
         "(" + Joined(first32, "|") + ")&(" + Joined(second32, "|") + ")&" +
             Joined(std::vector<std::string>(chain.begin(), chain.begin() + 2), "&")},
        {"1024 groups x 5 terms (refused)",
         "(" + Joined(first32, "|") + ")&(" + Joined(second32, "|") + ")&" +
             Joined(std::vector<std::string>(chain.begin(), chain.begin() + 3), "&")},
        {"16 groups x 250 terms (near the cap)",
         "(" + Joined(std::vector<std::string>(distinct.begin(), distinct.begin() + 4), "|") +
             ")&(" +
             Joined(std::vector<std::string>(distinct.begin() + 4, distinct.begin() + 8), "|") +
             ")&" + Joined(std::vector<std::string>(distinct.begin() + 8, distinct.end()), "&")},
        {"256 distinct words ORed", Joined(distinct, " OR ")},
        {"257 distinct words (refused)", Joined(distinct, " OR ") + " OR " + extra},
        {"nested 32 deep", nested},
        {"4097 bytes (refused)", std::string(4097, 'x')},
        {"phrase of 30 words", "\"" + Joined(phrase, " ") + "\""},
        {"EX of a frequent word's phrase", "EX:\"" + w[1] + "\""},
        {"EX of a word's phrase", "EX:\"" + w[200] + "\""},
        {"EX of a frequent word", "EX:" + w[1]},
        {"phrase of a word and a 1-letter prefix", prefixPhrases(1)},
        {"13 such phrases ORed", prefixPhrases(13)},
        {"32 such phrases ORed", prefixPhrases(32)},
        {"32 phrases of frequent words ORed", Joined(frequentPhrases, " OR ")},
    };
    return w;
}

struct CraftedTime {
    double Ms = 0;
    int Status = 0;
    long Hits = 0;
};

// The median of a few runs of one query, with its status (parse or search) and hit count.
CraftedTime TimeQuery(KyDataModule& module, KySubjectArea* area, const std::string& text,
                      int runs) {
    std::vector<double> seconds;
    CraftedTime time;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        KyQueryProxy proxy("QueryProxy", area, text);
        proxy.ZoneName = kBenchZone;
        time.Status = proxy.Status == 1 ? module.Search(proxy) : proxy.Status;
        time.Hits = proxy.Result.Count();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    time.Ms = LatencyOf(seconds).MedianMs;
    return time;
}

// The derived files of the zone decide what a lookup and a phrase check read.
void PrintDerivedFiles(const fs::path& zone) {
    for (const char* name : {"Postings.KYP", "Positions.KYP"}) {
        std::error_code missing;
        const auto size = fs::file_size(zone / name, missing);
        if (missing)
            std::printf("%s: none\n", name);
        else
            std::printf("%s: %.1f MB\n", name, Megabytes(size));
    }
}

bool TimeCrafted(const fs::path& ansi, long documents) {
    KyDataModule module(kInitText);
    KySubjectArea* area = module.Kernel->FindSubjectArea("Documents");
    if (!area)
        return Fail(kTool, "the subject area Documents is not loaded");
    std::vector<Crafted> crafted;
    const std::vector<std::string> words = CraftedQueries(ansi, documents, crafted);
    // The plain two-word queries, each run once before and after the crafted ones: pairs of
    // words drawn as the word queries are, and pairs of the 100 most frequent words, of which
    // the crafted queries are made; the ratios are to the latter.
    Random random(kQuerySeed + 2);
    std::vector<std::string> drawn;
    std::vector<std::string> frequent;
    for (int i = 0; i < 200; ++i) {
        drawn.push_back(words[ZipfRank(random)] + " " + words[ZipfRank(random)]);
        frequent.push_back(words[1 + random.Below(100)] + " " + words[1 + random.Below(100)]);
    }
    std::vector<double> drawnSeconds;
    std::vector<double> frequentSeconds;
    const auto timePlain = [&] {
        for (size_t i = 0; i < drawn.size(); ++i) {
            drawnSeconds.push_back(TimeQuery(module, area, drawn[i], 1).Ms / 1000);
            frequentSeconds.push_back(TimeQuery(module, area, frequent[i], 1).Ms / 1000);
        }
    };
    timePlain();
    std::vector<CraftedTime> times;
    for (const Crafted& c : crafted)
        times.push_back(TimeQuery(module, area, c.Text, 5));
    timePlain();
    const Latency drawnBase = LatencyOf(drawnSeconds);
    const Latency base = LatencyOf(frequentSeconds);
    std::printf("plain two-word queries: drawn words median %.3f ms, frequent words median %.3f "
                "ms, p99 %.3f ms\n",
                drawnBase.MedianMs, base.MedianMs, base.P99Ms);
    double worst = 0;
    for (size_t i = 0; i < crafted.size(); ++i) {
        const double ratio = base.MedianMs > 0 ? times[i].Ms / base.MedianMs : 0;
        worst = std::max(worst, ratio);
        std::printf("  %-40s %5zu bytes  status %3d  %6ld hits  %9.3f ms  %7.1fx\n",
                    crafted[i].Name.c_str(), crafted[i].Text.size(), times[i].Status, times[i].Hits,
                    times[i].Ms, ratio);
    }
    std::printf("crafted queries: at most %.1fx a plain two-word query\n", worst);
    return true;
}

struct Summary : Latency {
    double PerSecond = 0;
};

Summary Summarise(const std::vector<Query>& queries, const SharedArray<Answer>& answers, Kind kind,
                  double Answer::*timed = &Answer::Seconds) {
    std::vector<double> seconds;
    double total = 0;
    for (size_t i = 0; i < queries.size(); ++i)
        if (queries[i].What == kind) {
            seconds.push_back(answers[i].*timed);
            total += answers[i].*timed;
        }
    Summary summary;
    static_cast<Latency&>(summary) = LatencyOf(seconds);
    summary.PerSecond = total > 0 ? static_cast<double>(seconds.size()) / total : 0;
    return summary;
}

// What makes a kind's tail: the processor time of its queries (the wait for the processor on
// a loaded machine left out), and the hit counts of its slowest 1% against those of all.
void PrintTail(const std::vector<Query>& queries, const SharedArray<Answer>& answers, Kind kind) {
    std::vector<size_t> of;
    for (size_t i = 0; i < queries.size(); ++i)
        if (queries[i].What == kind)
            of.push_back(i);
    if (of.size() < 100)
        return;
    const auto medianHits = [&](std::vector<size_t> picked) {
        std::sort(picked.begin(), picked.end(),
                  [&](size_t a, size_t b) { return answers[a].Hits < answers[b].Hits; });
        return answers[picked[picked.size() / 2]].Hits;
    };
    const Latency cpu = LatencyOf([&] {
        std::vector<double> seconds;
        for (const size_t i : of)
            seconds.push_back(answers[i].CpuSeconds);
        return seconds;
    }());
    const long all = medianHits(of);
    std::sort(of.begin(), of.end(),
              [&](size_t a, size_t b) { return answers[a].Seconds > answers[b].Seconds; });
    of.resize(of.size() / 100);
    std::printf("%s ours: processor time median %.3f ms, p99 %.3f ms; the slowest 1%% have a "
                "median of %ld hits, all of them %ld\n",
                kKindNames[kind], cpu.MedianMs, cpu.P99Ms, medianHits(of), all);
}

} // namespace

int main(int argc, char** argv) {
    long documents = kDefaultDocuments;
    if (argc > 1 && !ParseCount(argv[1], 1, 2000000, documents))
        return Fail(kTool, "usage: search [documents]") ? 0 : 2;
    TempFolder tmp;
    CorpusFolders corpus;
    fs::path database;
    if (!BuildZoneAndOmindex(kTool, tmp, documents, corpus, database))
        return 1;
    const std::vector<Query> queries = MakeQueries(corpus.Ansi, documents);
    SharedArray<Answer> ours(queries.size());
    SharedArray<Answer> xapian(queries.size());
    if (!ours.Usable() || !xapian.Usable())
        return Fail(kTool, "no shared memory") ? 0 : 1;
    if (!RunInChild(kTool, [&] { return SearchOurs(queries, ours); }) || !RunInChild(kTool, [&] {
            return SearchXapian(database, corpus.Ansi, documents, queries, xapian);
        }))
        return 1;

    PrintDerivedFiles(corpus.Zones / kBenchZone);
    if (!RunInChild(kTool, [&] { return TimeCrafted(corpus.Ansi, documents); }))
        return 1;

    std::printf("%ld documents; %zu word, %zu prefix and %zu phrase queries, top %zu\n", documents,
                kWordQueries, kPrefixQueries, kPhraseQueries, kTop);
    for (int kind = 0; kind < kKinds; ++kind) {
        const Summary a = Summarise(queries, ours, static_cast<Kind>(kind));
        const Summary b = Summarise(queries, xapian, static_cast<Kind>(kind));
        const Summary c =
            Summarise(queries, xapian, static_cast<Kind>(kind), &Answer::DefaultSeconds);
        std::printf("%-7s ours           %9.0f queries/s  median %7.3f ms  p99 %7.3f ms\n",
                    kKindNames[kind], a.PerSecond, a.MedianMs, a.P99Ms);
        std::printf("%-7s xapian exact   %9.0f queries/s  median %7.3f ms  p99 %7.3f ms\n",
                    kKindNames[kind], b.PerSecond, b.MedianMs, b.P99Ms);
        std::printf("%-7s xapian default %9.0f queries/s  median %7.3f ms  p99 %7.3f ms\n",
                    kKindNames[kind], c.PerSecond, c.MedianMs, c.P99Ms);
    }
    for (int kind = 0; kind < kKinds; ++kind) {
        const Summary a = Summarise(queries, ours, static_cast<Kind>(kind));
        const Summary b = Summarise(queries, xapian, static_cast<Kind>(kind));
        const Summary c =
            Summarise(queries, xapian, static_cast<Kind>(kind), &Answer::DefaultSeconds);
        std::printf("%s queries/s ours/Xapian exact %.2f, ours/Xapian default %.2f\n",
                    kKindNames[kind], b.PerSecond > 0 ? a.PerSecond / b.PerSecond : 0,
                    c.PerSecond > 0 ? a.PerSecond / c.PerSecond : 0);
    }
    for (int kind = 0; kind < kKinds; ++kind)
        PrintTail(queries, ours, static_cast<Kind>(kind));
    for (int kind = 0; kind < kKinds; ++kind) {
        long mismatches = 0;
        long likeMismatches = 0;
        long total = 0;
        for (size_t i = 0; i < queries.size(); ++i)
            if (queries[i].What == kind) {
                ++total;
                mismatches += ours[i].Hits != xapian[i].Hits;
                likeMismatches += ours[i].Hits != xapian[i].LikeHits;
            }
        std::printf("%s hit-count mismatches %ld of %ld; like for like %ld\n", kKindNames[kind],
                    mismatches, total, likeMismatches);
    }
    // The first few that differ even so, to look into.
    int shown = 0;
    for (size_t i = 0; i < queries.size() && shown < 10; ++i)
        if (ours[i].Hits != xapian[i].LikeHits) {
            ++shown;
            std::printf("  %s: ours %ld, Xapian %ld, like for like %ld\n",
                        Utf8Of(queries[i].Ours).c_str(), ours[i].Hits, xapian[i].Hits,
                        xapian[i].LikeHits);
        }
    return 0;
}
