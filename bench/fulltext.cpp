// The zone's full-text index server KyDataServer44 against Xapian on the same generated
// English and Russian documents: indexing, then word and prefix lookups on the reopened
// index, the IDs of every answer compared. Xapian runs at its default flush and, as a second
// row, in one commit. Each engine runs each time in a child process of
// its own, so the peak memory printed is that engine's.
// Usage: fulltext [documents [words [prefixes [runs]]]].
#include "DataSources/KyDataServerImpl.h"
#include "DataSources/KyPostingBuilder.h"
#include "DataSources/KyPostingFile.h"
#include "bench/BenchHarness.h"
#include "kernel/KyCommandText.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"
#include "platform/charset/Utf8Conversion.h"

#include <xapian.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace bench;

constexpr const char* kTool = "fulltext";
// One generator seeded here draws the vocabularies, then the documents, then the lookups, in that
// order. A draw added or removed anywhere shifts everything after it, so figures from before and
// after such a change are for different corpora; the checksum main prints shows it.
constexpr uint64_t kSeed = 20240615;
constexpr long kDefaultDocuments = 50000;
constexpr long kDefaultWords = 10000;
constexpr long kDefaultPrefixes = 1000;
constexpr long kDefaultRuns = 3;
// The upper bound main gives ParseCount for documents, words and prefixes alike. The usage text
// spells out this bound and that of the runs as digits, so a change here has to be made there too.
constexpr long kLargestCount = 2000000;
constexpr long kMostRuns = 9;
constexpr size_t kVocabulary = 40000;  // words of each language
// Ranks below this are left out when a lookup draws its word, so lookups take indexes 100 to 39999
// of a language. Should the dictionary have fewer stop words for a language, made-up words fill
// the ranks and the lookups still skip the first 100.
constexpr size_t kStopWordRanks = 100; // the most frequent words of each language
constexpr double kZipfExponent = 1.0;
constexpr uint64_t kShortestText = 200; // words of a document's text: 200..400
constexpr uint64_t kTextSpread = 201;
constexpr uint64_t kEnglishPercent = 60;
constexpr int kNoWord = 0x100005; // the index server's status for a query word it drops
constexpr size_t kMismatchesShown = 20;
// Searches come well after the indexing that wrote the files; the index server's searchers
// keep what they read only from files unchanged for two seconds.
constexpr auto kPauseBeforeLookups = std::chrono::seconds(3);

// The fields that a converted file brings, in the order the converter gives them. The
// subject area says which of them are indexed.
constexpr std::array<const char*, 6> kFieldNames = {"DD", "NAME", "FOLDER", "DATE", "SIZE", "TXT"};
// Document::Fields has this many entries, in the order of kFieldNames. The indexes below must
// follow that order, since the same index picks the text of a field and the name under which it
// goes to the index server.
constexpr size_t kFieldCount = kFieldNames.size();
constexpr size_t kDescriptor = 0;
constexpr size_t kName = 1;
constexpr size_t kFolder = 2;
constexpr size_t kDate = 3;
constexpr size_t kSize = 4;
constexpr size_t kText = 5;

// Xapian's terms are a letter for the field and the word: one letter per indexed field, so
// the letter alone tells the fields apart.
struct TermPrefix {
    const char* Field;
    char Letter;
};
// The letters have to differ from one another: a prefix lookup walks all terms that begin with
// letter and word, and a shared letter would bring in the postings of another field. DD and SIZE
// have no entry, so IndexedFields fails if the subject area ever indexes them.
constexpr TermPrefix kTermPrefixes[] = {
    {"NAME", 'N'}, {"FOLDER", 'F'}, {"DATE", 'D'}, {"TXT", 'T'}};

// Gives a zero character for a field without an entry. IndexedFields turns that into a failure;
// LookUpInXapian does not test for it, as LookupField yields nothing but NAME, FOLDER and TXT,
// which are all in the table.
char PrefixLetter(std::string_view field) {
    for (const TermPrefix& prefix : kTermPrefixes)
        if (field == prefix.Field)
            return prefix.Letter;
    return '\0';
}

// Reports and gives the false that the bool functions here hand on, which allows both return
// Failed(...) and the form condition || Failed(...), where the message is printed just when the
// condition does not hold.
bool Failed(const std::string& why) {
    return Fail(kTool, why);
}

// --- the generated documents ---

struct Document {
    std::array<std::string, kFieldCount> Fields;
};

// A query as a user types it: a word, or a beginning with the wildcard.
struct Lookup {
    size_t Field = kText;
    // Used for the wording of a mismatch report alone. The engines learn that a lookup is a prefix
    // from the asterisk at the end of Text, so the two have to agree.
    bool Prefix = false;
    std::string Text;
};

// Made once in the parent before a child starts. The children read it by reference from the memory
// they inherit, so its size is part of their resident memory, which is why CorpusRssKb is reported
// beside the peaks.
struct Corpus {
    std::vector<Document> Documents;
    std::vector<Lookup> Lookups; // the words, then the prefixes
    // Also the index of the first prefix lookup in Lookups: LookupRanges splits the list at this
    // point, so words must be added before prefixes.
    long Words = 0;
    long English = 0;
    uint64_t TextWords = 0;
    uint64_t Bytes = 0;
    // Runs over the field texts of the documents and then over the texts of the lookups. Equal
    // checksums from two runs of the program point to the same generated texts.
    uint64_t Checksum = kFnvStart;
};

// Syllables of a language, written in UTF-8 here and held in code page 1251.
struct Alphabet {
    std::vector<std::string> Onsets;
    std::vector<std::string> Vowels;
    std::vector<std::string> Codas;
};

// In code page 1251 a character is one byte. The generator counts on that wherever it uses size()
// or substr() as a number of characters, as in NewWord, Capitalized and MakePrefixLookup.
std::vector<std::string> Ansi(std::initializer_list<const char*> utf8) {
    std::vector<std::string> texts;
    for (const char* text : utf8) {
        std::string ansi;
        Utf8ToAnsi(text, ansi);
        texts.push_back(std::move(ansi));
    }
    return texts;
}

Alphabet EnglishAlphabet() {
    // An entry that stands twice is drawn twice as often: "a", "e" and "o" each have 2 chances in
    // 12 here, "y" has 1. Removing a duplicate changes the weights and every later draw.
    return {Ansi({"b", "c", "d", "f", "g",  "h",  "k",  "l",  "m",  "n",  "p",  "r",  "s",
                  "t", "v", "w", "z", "st", "tr", "pr", "ch", "sh", "th", "gr", "br", "pl"}),
            Ansi({"a", "e", "i", "o", "u", "a", "e", "o", "ea", "ou", "ai", "y"}),
            Ansi({"n", "r", "s", "t", "l", "m", "nd", "st", "ck", "ng", "x"})};
}

Alphabet RussianAlphabet() {
    return {Ansi({"б", "в", "г", "д", "ж", "з", "к", "л",  "м",  "н",  "п",  "р",  "с",
                  "т", "ф", "х", "ц", "ч", "ш", "щ", "ст", "пр", "тр", "кр", "бл", "гр"}),
            Ansi({"а", "а", "о", "о", "е", "е", "и", "и", "у", "ы", "я", "ю", "ё", "э"}),
            Ansi({"н", "р", "с", "т", "л", "й", "м", "к", "ль", "нь", "сть"})};
}

// The list must not be empty. The result refers into the list, so it is good for as long as the
// list is neither changed nor destroyed.
const std::string& Pick(const std::vector<std::string>& items, Random& random) {
    return items[random.Below(items.size())];
}

// Mostly one to four syllables; one word in fifty is a compound longer than the index keeps.
std::string MakeWord(const Alphabet& alphabet, Random& random) {
    // Percentages for one, two, three and four syllables; they must sum to 100, or the loop below
    // could run off the end and count a fifth syllable.
    static const uint64_t syllableWeights[] = {15, 40, 30, 15};
    // The length of a compound, 7 to 9 syllables, is drawn for every word and replaced for 49
    // words in 50. Moving the draw into a branch would change the sequence of random numbers and
    // with it the corpus.
    uint64_t syllables = 7 + random.Below(3);
    if (random.Below(50) != 0) {
        uint64_t draw = random.Below(100);
        syllables = 1;
        // Takes the weights off the draw until it falls inside one. A draw of 60 is not below 15
        // and becomes 45 with 2 syllables, is not below 40 and becomes 5 with 3, and 5 is below
        // 30, so the word has 3 syllables.
        for (const uint64_t weight : syllableWeights) {
            if (draw < weight)
                break;
            draw -= weight;
            ++syllables;
        }
    }
    std::string word;
    for (; syllables > 0; --syllables) {
        // A syllable has an onset 9 times in 10, a vowel without exception and a coda 1 time in 4.
        // The vowel keeps a word from being empty; a word of one vowel letter can still come out,
        // and NewWord draws again for it.
        if (random.Below(10) != 0)
            word += Pick(alphabet.Onsets, random);
        word += Pick(alphabet.Vowels, random);
        if (random.Below(4) == 0)
            word += Pick(alphabet.Codas, random);
    }
    return word;
}

// Words by rank, the most frequent first.
struct Language {
    const char* Name;
    Alphabet Letters;
    std::vector<std::string> Words;
};

// A word no language holds yet, of two characters at least.
std::string NewWord(const Alphabet& alphabet, std::unordered_set<std::string>& taken,
                    Random& random) {
    // insert() both tests and records the word, so a word handed out once is not handed out again,
    // to either language or to a lookup. The loop ends only when the alphabet yields a word not
    // yet taken, so the vocabulary must stay well below what the syllables can form.
    for (;;) {
        std::string word = MakeWord(alphabet, random);
        if (word.size() >= 2 && taken.insert(word).second)
            return word;
    }
}

// The top ranks are stop words of the shipped dictionary, as in real text; the rest are
// made up, distinct across both languages and from every stop word.
Language MakeLanguage(const char* name, Alphabet letters, std::vector<std::string> stopWords,
                      std::unordered_set<std::string>& taken, Random& random) {
    Language language{name, std::move(letters), {}};
    // Shuffles the stop words from the back with the seeded generator, so which of them are kept
    // and what rank they get does not follow the order of the dictionary file. std::shuffle is not
    // bound to give the same order with every standard library.
    for (size_t i = stopWords.size(); i > 1; --i)
        std::swap(stopWords[i - 1], stopWords[random.Below(i)]);
    stopWords.resize(std::min(stopWords.size(), kStopWordRanks));
    language.Words = std::move(stopWords);
    // Fills the ranks after the stop words up to kVocabulary. Both languages must have exactly
    // this many words, because one Zipf of kVocabulary ranks serves both and its draws index Words
    // directly.
    while (language.Words.size() < kVocabulary)
        language.Words.push_back(NewWord(language.Letters, taken, random));
    return language;
}

// Ranks drawn with probability proportional to 1 / rank^s.
class Zipf {
public:
    // Keeps running sums of the weights, so a draw is one binary search instead of a walk over the
    // ranks. With exponent 1 and three ranks the sums are 1, 1.5 and 1.83. At least one rank is
    // needed, as Draw reads the last sum.
    Zipf(size_t ranks, double exponent) : sums_(ranks) {
        double sum = 0;
        for (size_t rank = 0; rank < ranks; ++rank) {
            sum += 1.0 / std::pow(static_cast<double>(rank + 1), exponent);
            sums_[rank] = sum;
        }
    }
    // Gives an index from 0, not a rank from 1. With the sums 1, 1.5 and 1.83, a unit draw of 0.6
    // gives the target 1.1; the first sum above it is the second, so the index is 1. The min()
    // keeps a target that rounding brings up to the last sum inside the table.
    size_t Draw(Random& random) const {
        const double target = random.Unit() * sums_.back();
        const auto found = std::upper_bound(sums_.begin(), sums_.end(), target);
        return std::min(static_cast<size_t>(found - sums_.begin()), sums_.size() - 1);
    }

private:
    std::vector<double> sums_;
};

// The word must have at least one character: substr(1) of an empty string throws. The first
// character is one byte of code page 1251, so Russian words are capitalised the same way as
// English ones.
std::string Capitalized(const std::string& word) {
    return AnsiUpperCase(std::string_view(word).substr(0, 1)) + word.substr(1);
}

// One number in three is a year from 1950 to 2024; the others are two numbers below 100 with a
// point between them, such as 7.42, with no leading zeros.
std::string MakeNumber(Random& random) {
    if (random.Below(3) == 0)
        return std::to_string(1950 + random.Below(75));
    std::string number = std::to_string(random.Below(100));
    number += ".";
    number += std::to_string(random.Below(100));
    return number;
}

// Sentences of 6..18 words, commas, paragraphs, a number now and then. Each draw is a
// statement of its own: the order of operands is not fixed, and the documents must not
// depend on the compiler.
std::string MakeText(const Language& language, const Zipf& zipf, uint64_t words, Random& random) {
    std::string text;
    // Words still to come in the current sentence. Zero means that the next word starts one: it is
    // capitalised and a new length of 6 to 18 is drawn.
    uint64_t sentenceLeft = 0;
    for (uint64_t i = 0; i < words; ++i) {
        const bool sentenceStart = sentenceLeft == 0;
        if (sentenceStart)
            sentenceLeft = 6 + random.Below(13);
        std::string word =
            random.Below(100) == 0 ? MakeNumber(random) : language.Words[zipf.Draw(random)];
        text += sentenceStart ? Capitalized(word) : word;
        --sentenceLeft;
        // The last word gets its full stop wherever its sentence stands, so the last sentence can
        // be shorter than 6 words. This test has to come first, or the text could end in a comma,
        // a space or a line break. With words at 0 the text is empty.
        if (i + 1 == words)
            text += ".";
        else if (sentenceLeft == 0)
            text += random.Below(5) == 0 ? ".\r\n" : ". ";
        else
            text += random.Below(12) == 0 ? ", " : " ";
    }
    return text;
}

Document MakeDocument(const Language& language, const Zipf& zipf,
                      const std::vector<std::string>& departments, uint64_t& textWords,
                      Random& random) {
    static const char* const types[][2] = {
        {"doc", "Word"}, {"rtf", "RTF"}, {"txt", "Text"}, {"htm", "HTML"}, {"xls", "Excel"}};
    // Gives a reference into the vocabulary, so no word is copied. Each call makes one draw, which
    // is why the calls below stand in statements of their own.
    const auto word = [&]() -> const std::string& { return language.Words[zipf.Draw(random)]; };
    Document document;
    const auto& type = types[random.Below(std::size(types))];
    std::string folder = "C:\\Docs\\";
    folder += Pick(departments, random);
    folder += "\\";
    folder += word();
    folder += "\\";
    folder += word();
    std::string name = word();
    name += random.Below(2) == 0 ? " " : "_";
    name += word();
    name += std::to_string(random.Below(100));
    name.append(".").append(type[0]);
    std::string date = RandomDate(random);
    // The descriptor repeats the type, folder and name, for example
    // Word|C:\Docs\Sales\a\b\c_d12.doc| for a file c_d12.doc. It is put together before the folder
    // and name are moved into the document; after the moves their contents could no longer be
    // counted on.
    std::string descriptor = type[1];
    descriptor.append("|").append(folder).append("\\").append(name).append("|");
    std::string size = std::to_string(1000 + random.Below(5000000));
    const uint64_t words = kShortestText + random.Below(kTextSpread);
    textWords += words;
    document.Fields[kDescriptor] = std::move(descriptor);
    document.Fields[kName] = std::move(name);
    document.Fields[kFolder] = std::move(folder);
    document.Fields[kDate] = std::move(date);
    document.Fields[kSize] = std::move(size);
    document.Fields[kText] = MakeText(language, zipf, words, random);
    return document;
}

// Of 20 equal draws one goes to NAME, one to FOLDER and 18 to TXT. One draw decides it, and
// PrintHeader states these shares in words, so they have to be changed together.
size_t LookupField(Random& random) {
    const uint64_t draw = random.Below(20);
    return draw == 0 ? kName : draw == 1 ? kFolder : kText;
}

// A word every word of the vocabulary is equally likely to be (stop words aside), typed in
// lower, capitalised or upper case; one in 25 is in no document.
Lookup MakeWordLookup(const Language& language, std::unordered_set<std::string>& taken,
                      Random& random) {
    Lookup lookup;
    lookup.Field = LookupField(random);
    // The new word of the 1 in 25 is also entered in taken, so a later lookup does not get the
    // same one as new. Words of the vocabulary may be looked up more than once.
    std::string word =
        random.Below(25) == 0
            ? NewWord(language.Letters, taken, random)
            : language.Words[kStopWordRanks + random.Below(kVocabulary - kStopWordRanks)];
    // Forms 0 to 4 leave the word in lower case, 5 to 7 capitalise it, 8 and 9 put it in upper
    // case: half, 30 and 20 percent. The documents hold the same words in lower case or
    // capitalised, so a lookup finds its word only if case is folded.
    const uint64_t form = random.Below(10);
    lookup.Text = form < 5 ? word : form < 8 ? Capitalized(word) : AnsiUpperCase(word);
    return lookup;
}

// The first 3..6 characters of a word of the vocabulary and the wildcard.
Lookup MakePrefixLookup(const Language& language, Random& random) {
    Lookup lookup;
    lookup.Field = LookupField(random);
    lookup.Prefix = true;
    const std::string& word =
        language.Words[kStopWordRanks + random.Below(kVocabulary - kStopWordRanks)];
    // A length of 3 to 6. substr() stops at the end of a shorter word, so a word of two characters
    // becomes the whole word and the asterisk.
    const size_t length = 3 + random.Below(4);
    lookup.Text = word.substr(0, length) + "*";
    return lookup;
}

// The stop words of the shipped dictionary, English ones and Russian ones.
bool ReadStopWords(std::vector<std::string>& english, std::vector<std::string>& russian) {
    const std::string path = std::string(KESTRO_PROGRAM_FOLDER) + "/Dict/wrdstop.wrd";
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // The file is read in binary, so the carriage return of a Windows line end stays on the
        // line and is taken off here with trailing spaces. Left on, it would make a stop word
        // different from the same word in a text.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            (static_cast<unsigned char>(line[0]) >= 0xC0 ? russian : english).push_back(line);
    }
    // A file that cannot be opened ends here too: getline gives no line and both lists stay empty.
    if (english.empty() || russian.empty())
        return Failed("no English and Russian stop words in " + path);
    return true;
}

bool MakeCorpus(long documents, long words, long prefixes, Corpus& corpus) {
    std::vector<std::string> englishStops;
    std::vector<std::string> russianStops;
    if (!ReadStopWords(englishStops, russianStops))
        return false;
    Random random(kSeed);
    // Takes all stop words, not just the 100 of each language that get a rank. Otherwise a made-up
    // word could equal an unranked stop word, and lookups drawn from the made-up words would then
    // include words the dictionary drops.
    std::unordered_set<std::string> taken(englishStops.begin(), englishStops.end());
    taken.insert(russianStops.begin(), russianStops.end());
    // The English vocabulary is made first and fills taken, and the Russian one is then kept apart
    // from it. The order is part of the seed's sequence.
    const Language english =
        MakeLanguage("English", EnglishAlphabet(), englishStops, taken, random);
    const Language russian =
        MakeLanguage("Russian", RussianAlphabet(), russianStops, taken, random);
    const std::vector<std::string> englishDepartments =
        Ansi({"Sales", "Legal", "Finance", "Research", "Support", "Planning"});
    const std::vector<std::string> russianDepartments =
        Ansi({"Бухгалтерия", "Кадры", "Продажи", "Архив", "Юристы", "Снабжение"});
    const Zipf zipf(kVocabulary, kZipfExponent);
    corpus.Documents.reserve(static_cast<size_t>(documents));
    for (long i = 0; i < documents; ++i) {
        const bool inEnglish = random.Below(100) < kEnglishPercent;
        corpus.English += inEnglish ? 1 : 0;
        corpus.Documents.push_back(MakeDocument(inEnglish ? english : russian, zipf,
                                                inEnglish ? englishDepartments : russianDepartments,
                                                corpus.TextWords, random));
        // Counted on the stored document, after MakeDocument has moved the texts into it. Bytes is
        // the sum of all six fields, not of TXT alone.
        for (const std::string& field : corpus.Documents.back().Fields) {
            corpus.Bytes += field.size();
            corpus.Checksum = Fnv1a(corpus.Checksum, field);
        }
    }
    // Draws a language for a lookup in the same proportion as for a document. As an argument it is
    // evaluated before the body of the called function starts, so its draw comes before those of
    // the lookup whatever the compiler.
    const auto language = [&]() -> const Language& {
        return random.Below(100) < kEnglishPercent ? english : russian;
    };
    for (long i = 0; i < words; ++i)
        corpus.Lookups.push_back(MakeWordLookup(language(), taken, random));
    for (long i = 0; i < prefixes; ++i)
        corpus.Lookups.push_back(MakePrefixLookup(language(), random));
    for (const Lookup& lookup : corpus.Lookups)
        corpus.Checksum = Fnv1a(corpus.Checksum, lookup.Text);
    corpus.Words = words;
    return true;
}

// --- what a child measured ---

struct FileSize {
    // A fixed array and not a string, because a Measurement is filled in by a child and read by
    // the parent through shared memory; the text of a string could lie on the child's heap, out of
    // the parent's reach.
    char Name[32] = {};
    uint64_t Bytes = 0;
};

// The child writes this straight into shared memory and RunEngine copies it out after the child
// has ended. Members must therefore hold their values in themselves: no strings, vectors or
// pointers. Fields that one engine does not fill stay 0, such as the posting file's for Xapian.
struct Measurement {
    Phase Index;
    Phase Words;
    Phase Prefixes;
    // The same lookups again on the same open index.
    Phase WordsWarm;
    Phase PrefixesWarm;
    // Lookups whose second answer differs from the first in count, hash or status. main adds these
    // to the mismatches between engines, so an engine that contradicts itself also makes the
    // program fail.
    uint64_t WarmMismatches = 0;
    double CloseSeconds = 0; // of the index time: Close or commit
    // The index server's derived posting file: its build (part of the index time), the wait
    // for the blocks to settle before it (not part of it), its size and the blocks it covers.
    double BuildSeconds = 0;
    double SettleSeconds = 0;
    uint64_t DerivedBytes = 0;
    uint32_t Blocks = 0;
    uint32_t CoveredBlocks = 0;
    // Of the lookups' mapping of the posting file: resident, and of that in huge pages.
    long DerivedMappedKb = 0;
    long DerivedHugeKb = 0;
    // IDs of the cold pass alone; BothPasses takes the warm pass out again.
    uint64_t IdsRead = 0;
    long CorpusRssKb = 0;
    long IndexPeakKb = 0;
    long LookupPeakKb = 0;
    bool PeakReset = false;
    uint64_t DiskBytes = 0;
    // The largest files by size, at most 12. DiskBytes covers the whole folder, so the sizes
    // listed can add up to less than it.
    std::array<FileSize, 12> Files;
    size_t FileCount = 0;
    // The scanner's words as Xapian was given them: occurrences, distinct (field, word)
    // terms and postings.
    uint64_t ScannerWords = 0;
    uint64_t Terms = 0;
    uint64_t Postings = 0;
};

// One answer, as its count and a hash of its IDs in increasing order.
struct Answer {
    uint32_t Count = 0;
    int32_t Status = 0;
    uint64_t Hash = 0;
};

// Sorts the caller's list in place, so engines that give IDs in different orders still get equal
// hashes. Duplicates are kept and do change count and hash. The hash takes the bytes of an ID as
// they lie in memory, which is enough since both sides are hashed on one machine. An empty list
// gives count 0 and the start value.
Answer Digest(std::vector<uint32_t>& ids, int status) {
    std::sort(ids.begin(), ids.end());
    uint64_t hash = kFnvStart;
    for (const uint32_t id : ids)
        hash = Fnv1a(hash, std::string_view(reinterpret_cast<const char*>(&id), sizeof id));
    return {static_cast<uint32_t>(ids.size()), status, hash};
}

void RecordFiles(const fs::path& folder, Measurement& measurement) {
    measurement.DiskBytes = FolderBytes(folder);
    std::vector<std::pair<uint64_t, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace_back(entry.file_size(), entry.path().filename().string());
    // Sorting through reverse iterators puts the largest file first, and files of equal size in
    // falling order of name.
    std::sort(files.rbegin(), files.rend());
    measurement.FileCount = std::min(files.size(), measurement.Files.size());
    for (size_t i = 0; i < measurement.FileCount; ++i) {
        FileSize& file = measurement.Files[i];
        // Keeps the first 31 characters of a longer name and ends it with a zero in any case.
        std::snprintf(file.Name, sizeof file.Name, "%s", files[i].second.c_str());
        file.Bytes = files[i].first;
    }
}

// The peak resident size from now on; false when the kernel cannot reset it.
bool ResetPeakMemory() {
    // Writing 5 to this file makes Linux set VmHWM back to the current resident size, so the peak
    // of the lookups can be told from that of the indexing. The flush makes the write happen
    // before the stream's state is tested; without it an error would show only after the return.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lookups of one kind: their wall time summed over the lookups alone, the processor
// time of the whole loop (the answers' digests included).
struct LookupRange {
    // Lookups from First up to but not including End, so the words' End is the prefixes' First,
    // and a kind with no lookups is an empty range.
    size_t First;
    size_t End;
    Phase& Measured;
};

// Processor time is too coarse to read around a single lookup, so it is taken over the whole loop,
// from construction to destruction, while wall time is added up between Start and Stop. An object
// must live exactly as long as the loop it measures.
class LookupLoop {
public:
    explicit LookupLoop(Phase& phase) : phase_(phase) {}
    ~LookupLoop() {
        Phase whole;
        // The clock fills a phase of its own, from which the two processor times are copied.
        // Stopping it on phase_ directly would put the wall time of the whole loop, digests
        // included, in place of the sum over the lookups.
        loop_.Stop(whole);
        phase_.UserSeconds = whole.UserSeconds;
        phase_.SystemSeconds = whole.SystemSeconds;
    }
    LookupLoop(const LookupLoop&) = delete;
    LookupLoop& operator=(const LookupLoop&) = delete;

    void Start() { start_ = std::chrono::steady_clock::now(); }
    void Stop() {
        phase_.Seconds += SecondsSince(start_);
        ++phase_.Count;
    }

private:
    Phase& phase_;
    const PhaseClock loop_;
    std::chrono::steady_clock::time_point start_;
};

// The first pass after the index is opened, then the same lookups again.
std::vector<LookupRange> LookupRanges(const Corpus& corpus, Measurement& measurement, bool warm) {
    const auto words = static_cast<size_t>(corpus.Words);
    if (warm)
        return {{0, words, measurement.WordsWarm},
                {words, corpus.Lookups.size(), measurement.PrefixesWarm}};
    return {{0, words, measurement.Words}, {words, corpus.Lookups.size(), measurement.Prefixes}};
}

// Runs both passes; the warm pass must give the cold pass's answers.
template <class LookUp>
void BothPasses(const Corpus& corpus, Measurement& measurement, SharedArray<Answer>& answers,
                LookUp lookUp) {
    // The cold answers go to shared memory, for the parent to compare with the other engines; the
    // warm ones stay in the child and are compared here. The cold loop must come first, as it is
    // the one that meets a newly opened index.
    for (const LookupRange& range : LookupRanges(corpus, measurement, false))
        lookUp(range, &answers[0]);
    // The lookup functions add to IdsRead in both passes. The value after the cold pass is kept
    // and put back, so that the figure counts the IDs of one pass.
    const uint64_t idsRead = measurement.IdsRead;
    std::vector<Answer> warm(corpus.Lookups.size());
    for (const LookupRange& range : LookupRanges(corpus, measurement, true))
        lookUp(range, warm.data());
    measurement.IdsRead = idsRead;
    for (size_t i = 0; i < warm.size(); ++i)
        if (warm[i].Count != answers[i].Count || warm[i].Hash != answers[i].Hash ||
            warm[i].Status != answers[i].Status)
            ++measurement.WarmMismatches;
}

// The fields of a document as MapFieldsByName marks them, for Xapian's loop.
struct IndexedField {
    size_t Field;
    int Flags;
    char Letter;
};

bool IndexedFields(const KySubjectArea& area, std::vector<IndexedField>& indexed) {
    KyRecBlock records("RData");
    // The values are left empty, as only the names matter here: MapFieldsByName sets flags and IDs
    // by them. The fields are added in the order of kFieldNames, so index i below means the same
    // field in the record block and in a Document.
    for (const char* name : kFieldNames)
        records.AddValue(name, "");
    area.MapFieldsByName(&records);
    for (size_t i = 0; i < kFieldCount; ++i) {
        const KyRecString& field = *records.Get(static_cast<int>(i));
        if (!(field.Flags & RF_INDEX) || field.RID > 255 || field.IID > 255)
            continue;
        const char letter = PrefixLetter(field.Name);
        // A field that is indexed but has no letter stops the run instead of being skipped: the
        // index server would hold its words and Xapian would not, and the two would no longer do
        // the same work.
        if (letter == '\0')
            return Failed("the indexed field " + field.Name + " has no Xapian term prefix");
        indexed.push_back({i, field.Flags, letter});
    }
    return !indexed.empty() || Failed("the subject area indexes none of the document's fields");
}

// Hands out the area's word adapter as well, which the Xapian side uses to scan and normalise
// words under the same rules. TXT has to be there because 18 lookups in 20 go to it.
bool LoadArea(KySubjectArea& area, std::shared_ptr<KyWordsAdapter>& words) {
    words = area.Words();
    if (area.Status != 1 || !words || !area.Recs->Find("TXT"))
        return Failed("the subject area Documents did not load from " + ProgramDir);
    return true;
}

// --- the index server, driven through IKyDataSource as the kernel drives it ---

struct ServerRelease {
    // The interface is given back through Release, not delete, so a plain unique_ptr would not do.
    // Leaving a scope on any path releases the server.
    void operator()(IKyDataSource* server) const { server->Release(); }
};
using Server = std::unique_ptr<IKyDataSource, ServerRelease>;

Server OpenServer(const std::string& settings) {
    return OpenSource(kTool, Server(new KyDataServerImpl()), settings, "the index server");
}

std::unique_ptr<KyDataSet> ServerCommand(KySubjectArea& area, int command) {
    return SourceCommand(area, "Server", "", command);
}

bool IndexIntoServer(IKyDataSource& server, KySubjectArea& area, const Corpus& corpus,
                     Measurement& measurement) {
    // IDs run from 1 in the order of the documents. IndexIntoXapian holds Xapian to the same
    // numbering, without which the hashes of the answers could not be compared.
    int id = 0;
    for (const Document& document : corpus.Documents) {
        // INSERT Server  IDD,DATASET VALUES( id,handle ): the converter's record block rides
        // in Records, borrowed for the command.
        KyRecBlock records("RData");
        for (size_t i = 0; i < kFieldCount; ++i)
            records.AddValue(kFieldNames[i], document.Fields[i]);
        auto set = ServerCommand(area, CMD_INSERT);
        set->Fields->AddValue("IDD", std::to_string(++id));
        set->Fields->AppendName("IDD");
        set->Fields->AppendName("DATASET");
        set->Records = &records;
        // Two blocks need mapping: the command's own fields and the document's. Without the second
        // the document's fields would lack the IDs and flags that the subject area gives them.
        area.MapFieldsByName(set->Fields.get());
        area.MapFieldsByName(set->Records);
        const int status = server.Execute(set.get());
        // The record block is a local of this loop and is only lent to the set. It is taken out
        // before the status is tested, so that on no path is the set destroyed while it still
        // points to it.
        set->Records = nullptr;
        if (status != 1)
            return Failed("INSERT of document " + std::to_string(id) + " gave status " +
                          std::to_string(status));
        ++measurement.Index.Count;
    }
    return true;
}

void LookUpInServer(IKyDataSource& server, KySubjectArea& area, const Corpus& corpus,
                    const LookupRange& range, Measurement& measurement, Answer* answers) {
    std::vector<uint32_t> ids;
    LookupLoop loop(range.Measured);
    for (size_t i = range.First; i < range.End; ++i) {
        const Lookup& lookup = corpus.Lookups[i];
        // The timed part runs from building the command to releasing its data set, copying the IDs
        // included. Turning the IDs into a vector and hashing them come after Stop, as they are
        // work of the comparison and not of the lookup.
        loop.Start();
        // SELECT IDD FROM Server WHERE RData=TXT:word, as the search sends a term.
        auto set = ServerCommand(area, CMD_SELECT);
        ParseFieldList("IDD", *set->Fields);
        ParseWhere(std::string("RData=") + kFieldNames[lookup.Field] + ":" + lookup.Text,
                   *set->Where, " AND ");
        area.MapFieldsByName(set->Where.get());
        const int status = server.Execute(set.get());
        // As the query translator takes a lookup's list.
        TIDList found;
        // The IDs are copied before ReleaseDataSet, after which the set's list is no longer read.
        // A set without a list leaves found empty, which counts as an answer of no IDs; the status
        // tells whether that was an error.
        if (set->IDs)
            found.Assign(*set->IDs);
        server.ReleaseDataSet(set.get());
        loop.Stop();
        ids.clear();
        for (int n = 0; n < found.Count(); ++n)
            ids.push_back(static_cast<uint32_t>(found.Get(n)));
        measurement.IdsRead += ids.size();
        // The index is that of the lookup in the whole corpus, not within the range, so the words
        // and the prefixes fill different parts of one array.
        answers[i] = Digest(ids, status);
    }
}

// How large the posting file is and how many of the zone's blocks it covers.
void CountCoverage(const fs::path& zone, Measurement& measurement) {
    for (const auto& entry : fs::directory_iterator(zone))
        measurement.Blocks += entry.path().extension() == ".IND";
    const fs::path path = zone / "Postings.KYP";
    std::error_code error;
    // With an error code given, file_size does not throw but returns the largest possible value,
    // which is why the size is set to 0 afterwards. A missing posting file is thus reported as 0
    // MB and does not stop the run.
    measurement.DerivedBytes = fs::file_size(path, error);
    if (error)
        measurement.DerivedBytes = 0;
    KyIndexParams params;
    // The posting file is opened with the word size that the index server uses. If it does not
    // open, CoveredBlocks stays 0 and the report shows 0 of the zone's blocks covered.
    params.SZ_WORD = IndexServerWordSize();
    KyPostingFile file;
    std::string why;
    std::string winPath;
    if (LinuxPathToWin(path.string(), winPath) && file.Open(winPath, params, why))
        measurement.CoveredBlocks = static_cast<uint32_t>(file.Blocks().size());
}

// The process's mapping of the posting file as /proc/self/smaps tells it.
void CountMapping(Measurement& measurement) {
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        // A mapping starts with a line such as 7f10-7f20 r--p, its address range, where a dash
        // comes before the first space. The hex digit alone does not tell it apart: FilePmdMapped:
        // and AnonHugePages: begin with F and A, which are hex digits too. Where there is no dash,
        // find() gives the largest value and the comparison fails.
        const bool header = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                            line.find('-') < line.find(' ');
        if (header)
            inside = line.ends_with("/Postings.KYP");
        else if (inside && line.starts_with("Rss:"))
            measurement.DerivedMappedKb = std::atol(line.c_str() + 4);
        else if (inside && line.starts_with("FilePmdMapped:"))
            measurement.DerivedHugeKb = std::atol(line.c_str() + 14);
    }
}

bool RunServer(const Corpus& corpus, const fs::path& folder, Measurement& measurement,
               SharedArray<Answer>& answers) {
    const fs::path zone = folder / "zone";
    std::string settings;
    if (!MakeZone(kTool, zone, settings))
        return false;
    KySubjectArea area("Documents");
    std::shared_ptr<KyWordsAdapter> words;
    if (!LoadArea(area, words))
        return false;
    const PhaseClock indexClock;
    {
        // The server lives in a block of its own, so it is closed and released before the clock
        // stops and before the lookups open the zone again.
        Server server = OpenServer(settings);
        if (!server || !IndexIntoServer(*server, area, corpus, measurement))
            return false;
        // Closing writes the caches back and flushes the block files: the index is on disk.
        const auto closing = std::chrono::steady_clock::now();
        if (server->Close() != 1)
            return Failed("the index server did not close");
        measurement.CloseSeconds = SecondsSince(closing);
    }
    indexClock.Stop(measurement.Index);
    // The posting file is built once the blocks have settled, on a worker thread of the
    // process: its work counts as indexing, the wait before it does not.
    const auto waiting = std::chrono::steady_clock::now();
    KyPostingBuilder::WaitAll();
    measurement.BuildSeconds = KyPostingBuilder::WorkSeconds();
    // The wait covers both the settling and the build, so the build is taken off: of 5 s waited
    // with 1.5 s of work, 3.5 s are settling. Only the 1.5 s are added to the index time below;
    // the processor times stay as the clock took them.
    measurement.SettleSeconds = SecondsSince(waiting) - measurement.BuildSeconds;
    measurement.Index.Seconds += measurement.BuildSeconds;
    // Read before the peak is reset, and after WaitAll so that the memory of the posting build is
    // in it. Moved below the reset, it would show a figure that no longer belongs to the indexing.
    measurement.IndexPeakKb = StatusKb("VmHWM");
    RecordFiles(zone, measurement);
    CountCoverage(zone, measurement);
    measurement.PeakReset = ResetPeakMemory();

    std::this_thread::sleep_for(kPauseBeforeLookups);
    Server server = OpenServer(settings);
    if (!server)
        return false;
    BothPasses(corpus, measurement, answers, [&](const LookupRange& range, Answer* out) {
        LookUpInServer(*server, area, corpus, range, measurement, out);
    });
    // Has to come while the server is still open, since the figures describe the mapping the
    // lookups used, and a closed server may have dropped it.
    CountMapping(measurement);
    measurement.LookupPeakKb = StatusKb("VmHWM");
    return server->Close() == 1 || Failed("the index server did not close");
}

// --- Xapian, given the words as the index server's scanner makes them ---

bool IndexIntoXapian(const fs::path& path, KyWordsAdapter& words,
                     const std::vector<IndexedField>& indexed, const Corpus& corpus,
                     Measurement& measurement) {
    const auto wordSize = static_cast<size_t>(IndexServerWordSize());
    // An existing database at the path is replaced, so IDs start at 1. The flush threshold is
    // taken from the environment when this object is made, so RunXapianWith sets it before
    // calling.
    Xapian::WritableDatabase db(path.string(),
                                Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
    KyWordCursor cursor;
    std::string cut;
    std::string term;
    for (const Document& document : corpus.Documents) {
        Xapian::Document entry;
        // The index server's own loop over a record block.
        for (const IndexedField& field : indexed) {
            const std::string& value = document.Fields[field.Field];
            words.SetSource(cursor, value.data(), static_cast<int32_t>(value.size()));
            while (words.ReadBlock(cursor, field.Flags) != 0) {
                // Stops one short of the buffer's size, so a word that fills the buffer without a
                // closing zero is still read within it.
                const size_t length = strnlen(cursor.WordBuffer, sizeof cursor.WordBuffer - 1);
                // Cuts before CheckWord is asked, so the dictionary sees the shortened word. With
                // a word size of 19, a word of 30 characters is kept as its first 19, and two long
                // words with the same beginning become one term.
                cut.assign(cursor.WordBuffer, std::min(length, wordSize));
                if (cut.empty())
                    continue;
                const std::string word = words.CheckWord(cut);
                if (word.empty())
                    continue;
                term.assign(1, field.Letter).append(word);
                // Adding a term that the document already has changes nothing in its postings.
                // ScannerWords counts both times, which is why it is larger than the number of
                // postings wherever words repeat.
                entry.add_boolean_term(term);
                ++measurement.ScannerWords;
            }
        }
        const Xapian::docid id = db.add_document(entry);
        // Index.Count is raised just below, so the ID expected here is one more than the documents
        // added so far. A gap would make each later answer differ from the index server's, so it
        // is caught at once.
        if (id != static_cast<Xapian::docid>(measurement.Index.Count + 1))
            return Failed("Xapian gave document " + std::to_string(measurement.Index.Count + 1) +
                          " the ID " + std::to_string(id));
        ++measurement.Index.Count;
    }
    const auto closing = std::chrono::steady_clock::now();
    // commit and close are timed together as the counterpart of the index server's Close. In the
    // run with one commit, this is where the documents held in memory are written out.
    db.commit();
    db.close();
    measurement.CloseSeconds = SecondsSince(closing);
    return true;
}

void LookUpInXapian(const Xapian::Database& db, KyWordsAdapter& words, const Corpus& corpus,
                    const LookupRange& range, Measurement& measurement, Answer* answers) {
    std::vector<uint32_t> ids;
    // One bit per document ID, bit 0 unused as IDs start at 1. Adding 64 and not 63 leaves room
    // for the last ID itself: with a last ID of 64 it gives 2 words, and bit 64 is the first bit
    // of the second.
    std::vector<uint64_t> seen((db.get_lastdocid() + 64) / 64);
    std::string term;
    LookupLoop loop(range.Measured);
    for (size_t i = range.First; i < range.End; ++i) {
        const Lookup& lookup = corpus.Lookups[i];
        loop.Start();
        bool prefix = false;
        // Takes the wildcard off, reports it in prefix and brings the word to the form in which
        // terms are stored. An empty result means that the word is not looked up; the answer is
        // then empty with the status kNoWord.
        const std::string word = words.NormalizeWord(lookup.Text, prefix);
        ids.clear();
        if (!word.empty()) {
            term.assign(1, PrefixLetter(kFieldNames[lookup.Field])).append(word);
            if (!prefix) {
                // A term that is in no document gives an empty list here and no exception, so an
                // unknown word is an ordinary answer of 0 IDs.
                for (auto p = db.postlist_begin(term); p != db.postlist_end(term); ++p)
                    ids.push_back(*p);
            } else {
                // Every term that begins so, their postings merged.
                std::fill(seen.begin(), seen.end(), 0);
                // A document can hold several words with the same beginning. Setting its bit again
                // has no effect, so it comes out once, as in the index server's answer.
                for (auto t = db.allterms_begin(term); t != db.allterms_end(term); ++t)
                    for (auto p = db.postlist_begin(*t); p != db.postlist_end(*t); ++p)
                        seen[*p / 64] |= uint64_t{1} << (*p % 64);
                // Goes through the set bits from the lowest up: countr_zero gives the position of
                // the lowest one and bits & (bits - 1) clears it. Bit 3 of word 1 is the ID 1 * 64
                // + 3 = 67. The IDs come out in increasing order.
                for (size_t n = 0; n < seen.size(); ++n)
                    for (uint64_t bits = seen[n]; bits != 0; bits &= bits - 1)
                        ids.push_back(static_cast<uint32_t>(n * 64 + std::countr_zero(bits)));
            }
        }
        loop.Stop();
        measurement.IdsRead += ids.size();
        answers[i] = Digest(ids, word.empty() ? kNoWord : 1);
    }
}

void CountTerms(const Xapian::Database& db, Measurement& measurement) {
    // The frequency of a term is the number of documents it occurs in, so the sum over the terms
    // is the number of postings. The walk covers the whole index and runs after the lookup peak is
    // read, so its memory is not charged to the lookups.
    for (auto t = db.allterms_begin(); t != db.allterms_end(); ++t) {
        ++measurement.Terms;
        measurement.Postings += t.get_termfreq();
    }
}

// oneCommit: the flush threshold above the document count, so the one commit at the end
// stands against the index server's one Close; otherwise Xapian flushes as it does by
// default (every 10000 documents).
bool RunXapianWith(bool oneCommit, const Corpus& corpus, const fs::path& folder,
                   Measurement& measurement, SharedArray<Answer>& answers) {
    std::string settings;
    if (!MakeZone(kTool, folder / "zone", settings))
        return false;
    KySubjectArea area("Documents");
    std::shared_ptr<KyWordsAdapter> words;
    std::vector<IndexedField> indexed;
    if (!LoadArea(area, words) || !IndexedFields(area, indexed))
        return false;
    // The adapter is told the index server's word size, so that NormalizeWord shortens the word of
    // a lookup to the length IndexIntoXapian cut the terms to.
    words->MaxWordLen = IndexServerWordSize();
    const fs::path path = folder / "xapian";
    // One more than the number of documents is a threshold that is not reached, which leaves the
    // explicit commit as the only one. The other branch clears a value inherited from the shell.
    // The change stays in this child process.
    if (oneCommit)
        setenv("XAPIAN_FLUSH_THRESHOLD", std::to_string(corpus.Documents.size() + 1).c_str(), 1);
    else
        unsetenv("XAPIAN_FLUSH_THRESHOLD");
    // Xapian reports errors by throwing. They are turned into a message and false here, as
    // RunEngine expects of an engine.
    try {
        const PhaseClock indexClock;
        if (!IndexIntoXapian(path, *words, indexed, corpus, measurement))
            return false;
        indexClock.Stop(measurement.Index);
        measurement.IndexPeakKb = StatusKb("VmHWM");
        RecordFiles(path, measurement);
        measurement.PeakReset = ResetPeakMemory();

        std::this_thread::sleep_for(kPauseBeforeLookups);
        const Xapian::Database db(path.string());
        // Tests that the run was what its row claims: with one commit the revision must be exactly
        // 1, while the default run may have made more. The document count shows that the reopened
        // database holds the entire corpus.
        if ((oneCommit ? db.get_revision() != 1 : db.get_revision() < 1) ||
            db.get_doccount() != static_cast<Xapian::doccount>(corpus.Documents.size()))
            return Failed("Xapian holds " + std::to_string(db.get_doccount()) +
                          " documents at revision " + std::to_string(db.get_revision()));
        BothPasses(corpus, measurement, answers, [&](const LookupRange& range, Answer* out) {
            LookUpInXapian(db, *words, corpus, range, measurement, out);
        });
        measurement.LookupPeakKb = StatusKb("VmHWM");
        CountTerms(db, measurement);
    } catch (const Xapian::Error& error) {
        return Failed("Xapian: " + error.get_description());
    }
    return true;
}

bool RunXapian(const Corpus& corpus, const fs::path& folder, Measurement& measurement,
               SharedArray<Answer>& answers) {
    return RunXapianWith(false, corpus, folder, measurement, answers);
}

bool RunXapianOneCommit(const Corpus& corpus, const fs::path& folder, Measurement& measurement,
                        SharedArray<Answer>& answers) {
    return RunXapianWith(true, corpus, folder, measurement, answers);
}

// --- runs, comparison and report ---

using Engine = bool (*)(const Corpus&, const fs::path&, Measurement&, SharedArray<Answer>&);

struct Run {
    Measurement Measured;
    std::vector<Answer> Answers;
};

bool RunEngine(Engine engine, const Corpus& corpus, const fs::path& folder, Run& run) {
    // Shared memory is needed because what the child writes to ordinary variables is lost to the
    // parent. The answers have one entry per lookup, filled by the cold pass.
    SharedArray<Measurement> measurement(1);
    SharedArray<Answer> answers(corpus.Lookups.size());
    if (!measurement.Usable() || !answers.Usable())
        return Failed("no shared memory for the measurement");
    const bool ran = RunInChild(kTool, [&] {
        // Taken before the engine does anything, so it is the memory of the program and the
        // inherited corpus, against which the peaks can be read.
        measurement[0].CorpusRssKb = StatusKb("VmRSS");
        return engine(corpus, folder, measurement[0], answers);
    });
    std::error_code ignored;
    // Done before the result is looked at, so a failed run is cleared away too. It keeps the disk
    // from filling up with one index per engine and run; an error in removing does not spoil the
    // measurement.
    fs::remove_all(folder, ignored);
    if (!ran)
        return false;
    run.Measured = measurement[0];
    run.Answers.assign(&answers[0], &answers[0] + answers.Count());
    return true;
}

// Falls back to the bytes as they are when the conversion fails, so that a mismatch is still
// reported.
std::string Printable(const std::string& ansi) {
    std::string utf8;
    return AnsiToUtf8(ansi, utf8) ? utf8 : ansi;
}

// The index server answers 1 for a lookup it carried out and kNoWord for a word it drops. Any
// other status is an error.
bool Usual(const Answer& answer) {
    return answer.Status == 1 || answer.Status == kNoWord;
}

size_t Compare(const Corpus& corpus, const Run& ours, const Run& xapian, const char* peer,
               long runNumber) {
    size_t mismatches = 0;
    for (size_t i = 0; i < corpus.Lookups.size(); ++i) {
        const Answer& a = ours.Answers[i];
        const Answer& b = xapian.Answers[i];
        // The status is judged on our side alone: an error status counts as a mismatch even if
        // both lists are empty, since an empty list from a failed lookup would otherwise agree
        // with a word that is in no document.
        if (a.Count == b.Count && a.Hash == b.Hash && Usual(a))
            continue;
        // Past kMismatchesShown the counting goes on and just the printing stops, so the total
        // returned is complete.
        if (++mismatches > kMismatchesShown)
            continue;
        const Lookup& lookup = corpus.Lookups[i];
        std::printf("MISMATCH run %ld, %s lookup %zu %s:%s: Kestrova %u IDs (status %d), "
                    "%s %u IDs (hash %016llx against %016llx)\n",
                    runNumber, lookup.Prefix ? "prefix" : "word", i, kFieldNames[lookup.Field],
                    Printable(lookup.Text).c_str(), a.Count, a.Status, peer, b.Count,
                    static_cast<unsigned long long>(a.Hash),
                    static_cast<unsigned long long>(b.Hash));
    }
    return mismatches;
}

// Takes a copy because it sorts. The list must not be empty, which holds as there is at least one
// run. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

using PhaseOf = const Phase& (*)(const Measurement&);

// This and the four functions after it name a phase for MedianRate and PrintRatio, so that one
// function can report any of the five. A new phase needs one more of them and a PrintRatio line in
// main.
const Phase& IndexPhase(const Measurement& m) {
    return m.Index;
}
const Phase& WordPhase(const Measurement& m) {
    return m.Words;
}
const Phase& PrefixPhase(const Measurement& m) {
    return m.Prefixes;
}
const Phase& WarmWordPhase(const Measurement& m) {
    return m.WordsWarm;
}
const Phase& WarmPrefixPhase(const Measurement& m) {
    return m.PrefixesWarm;
}

double MedianRate(const std::vector<Run>& runs, PhaseOf phase) {
    std::vector<double> rates;
    for (const Run& run : runs)
        rates.push_back(phase(run.Measured).Rate());
    return Median(rates);
}

void PrintRunLine(long runNumber, const char* engine, const Measurement& m) {
    std::printf("run %ld %-10s index %ld documents in %.2f s (%.2f s user, %.2f s system; close "
                "%.2f s; posting file %.2f s, after %.2f s of waiting for the blocks to settle) = "
                "%.0f documents/s; cold: %ld words in %.3f s = %.0f lookups/s, %ld prefixes in "
                "%.3f s = %.0f lookups/s; warm: %.0f and %.0f lookups/s (lookups: %.2f s user, "
                "%.2f s system); %llu IDs read; %llu warm answers unlike the cold ones\n",
                runNumber, engine, m.Index.Count, m.Index.Seconds, m.Index.UserSeconds,
                m.Index.SystemSeconds, m.CloseSeconds, m.BuildSeconds, m.SettleSeconds,
                m.Index.Rate(), m.Words.Count, m.Words.Seconds, m.Words.Rate(), m.Prefixes.Count,
                m.Prefixes.Seconds, m.Prefixes.Rate(), m.WordsWarm.Rate(), m.PrefixesWarm.Rate(),
                m.Words.UserSeconds + m.Prefixes.UserSeconds,
                m.Words.SystemSeconds + m.Prefixes.SystemSeconds,
                static_cast<unsigned long long>(m.IdsRead),
                static_cast<unsigned long long>(m.WarmMismatches));
}

// Documents and lookups per second ours over Xapian's, and index bytes ours over Xapian's, of
// one run; the index ratio against Xapian in one commit too.
void PrintRunRatios(long runNumber, const Measurement& ours, const Measurement& xapian,
                    const Measurement& oneCommit) {
    // Gives 0 when the other side has no rate, as with 0 prefixes asked for on the command line,
    // instead of dividing by zero.
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("run %ld ratio ours/Xapian: index %.2f\n", runNumber,
                ratio(ours.Index.Rate(), xapian.Index.Rate()));
    std::printf("run %ld ratio ours/Xapian in one commit: index %.2f\n", runNumber,
                ratio(ours.Index.Rate(), oneCommit.Index.Rate()));
    std::printf("run %ld ratio ours/Xapian: words cold %.2f\n", runNumber,
                ratio(ours.Words.Rate(), xapian.Words.Rate()));
    std::printf("run %ld ratio ours/Xapian: words warm %.2f\n", runNumber,
                ratio(ours.WordsWarm.Rate(), xapian.WordsWarm.Rate()));
    std::printf("run %ld ratio ours/Xapian: prefixes cold %.2f\n", runNumber,
                ratio(ours.Prefixes.Rate(), xapian.Prefixes.Rate()));
    std::printf("run %ld ratio ours/Xapian: prefixes warm %.2f\n", runNumber,
                ratio(ours.PrefixesWarm.Rate(), xapian.PrefixesWarm.Rate()));
    std::printf("run %ld index size ours/Xapian: %.2f (Kestrova %.1f MB, of it the posting file "
                "%.1f MB covering %u of %u blocks, mapped by the lookups %.1f MB, %.1f MB of it "
                "in huge pages; Xapian %.1f MB)\n",
                runNumber,
                ratio(static_cast<double>(ours.DiskBytes), static_cast<double>(xapian.DiskBytes)),
                Megabytes(ours.DiskBytes), Megabytes(ours.DerivedBytes), ours.CoveredBlocks,
                ours.Blocks, ours.DerivedMappedKb / 1024.0, ours.DerivedHugeKb / 1024.0,
                Megabytes(xapian.DiskBytes));
}

void PrintRatio(const char* what, const char* unit, const std::vector<Run>& ours,
                const std::vector<Run>& xapian, PhaseOf phase) {
    // Divides one median by the other; it is not the median of the ratios that PrintRunRatios
    // prints for the single runs, so the two need not agree.
    const double oursRate = MedianRate(ours, phase);
    const double xapianRate = MedianRate(xapian, phase);
    std::printf("%s: Kestrova %.0f %s, Xapian %.0f %s (medians)\n", what, oursRate, unit,
                xapianRate, unit);
    std::printf("%s ratio ours/Xapian: %.2f\n", what, xapianRate > 0 ? oursRate / xapianRate : 0);
}

void PrintEngine(const char* name, const std::vector<Run>& runs) {
    // The peaks are the largest of the runs, while the disk size, the files, the resident size at
    // the start and the note on the reset come from the first run.
    long indexPeak = 0;
    long lookupPeak = 0;
    for (const Run& run : runs) {
        indexPeak = std::max(indexPeak, run.Measured.IndexPeakKb);
        lookupPeak = std::max(lookupPeak, run.Measured.LookupPeakKb);
    }
    const Measurement& m = runs.front().Measured;
    std::printf("%s: index on disk %.1f MB (", name, Megabytes(m.DiskBytes));
    for (size_t i = 0; i < m.FileCount; ++i)
        std::printf("%s%s %.1f MB", i ? ", " : "", m.Files[i].Name, Megabytes(m.Files[i].Bytes));
    std::printf("); peak memory (VmHWM, largest of the runs) indexing %.1f MB, lookups %.1f MB%s "
                "(%.1f MB resident when the child started: program and generated documents)\n",
                indexPeak / 1024.0, lookupPeak / 1024.0,
                m.PeakReset ? "" : " (peak not reset: the whole child)", m.CorpusRssKb / 1024.0);
}

void PrintHeader(const Corpus& corpus, long runs, const fs::path& folder) {
    std::printf("fulltext: Kestrova %s index server KyDataServer44 against Xapian %s (glass)\n",
                KESTRO_VERSION, Xapian::version_string());
    std::printf("parameters: %zu documents, %ld word lookups, %zu prefix lookups, %ld runs, "
                "seed %llu\n",
                corpus.Documents.size(), corpus.Words,
                corpus.Lookups.size() - static_cast<size_t>(corpus.Words), runs,
                static_cast<unsigned long long>(kSeed));
    std::printf("corpus: %ld English and %zu Russian documents (code page 1251); fields DD NAME "
                "FOLDER DATE SIZE TXT, TXT %llu..%llu words (%llu words in all), %.1f MB of "
                "field text; vocabulary %zu words per language, Zipf s=%.1f, the top %zu of each "
                "the dictionary's stop words, one word in 50 longer than the index keeps\n",
                corpus.English, corpus.Documents.size() - static_cast<size_t>(corpus.English),
                static_cast<unsigned long long>(kShortestText),
                static_cast<unsigned long long>(kShortestText + kTextSpread - 1),
                static_cast<unsigned long long>(corpus.TextWords), Megabytes(corpus.Bytes),
                kVocabulary, kZipfExponent, kStopWordRanks);
    // The shares here, such as 1 in 25, 3..6 and 18 in 20, are written out by hand. They must be
    // kept in step with MakeWordLookup, MakePrefixLookup and LookupField, or the report describes
    // another test than the one run.
    std::printf("lookups: words drawn evenly from the vocabulary without its stop words (1 in 25 "
                "in no document), in lower, capitalised or upper case; prefixes their first "
                "3..6 characters and '*'; field TXT 18 in 20, NAME and FOLDER 1 in 20 each\n");
    std::printf("Kestrova: subject area Documents and program/Dict; server parameters from an "
                "empty registry (the defaults: SZ_WORD 19, ChunkSize 40, CircuitLen 10, "
                "IndexCacheSize 2 MiB, MaxChunkCacheSize 20000000, Flags -1: blocks limited); "
                "INSERT Server IDD,DATASET with the document's record block; SELECT IDD FROM "
                "Server WHERE RData=<field>:<word or prefix*>\n");
    std::printf("Xapian: the index server's scanner words (ReadBlock, cut at SZ_WORD, CheckWord) "
                "of the indexed fields, one boolean term per word and field (field letter + "
                "word), no positions; flushed as Xapian does by default (every 10000 documents, "
                "XAPIAN_FLUSH_THRESHOLD unset); Xapian-1c the same with XAPIAN_FLUSH_THRESHOLD "
                "above the document count, so one commit; lookups NormalizeWord, then the term's "
                "posting list or, for a prefix, "
                "every term from allterms_begin(prefix) with their postings merged\n");
    std::printf("syncs: Kestrova fsyncs at Close the block files (.IND, .CNK) and empties and "
                "fsyncs the journal, and fsyncs the journal before each cache write-back that "
                "changes bytes it had at the start; new blocks and database.ini are fsynced "
                "when made. Xapian fsyncs its table files and version file at each commit. "
                "Neither fsyncs anything per document\n");
    std::printf(
        "folder: %s; each engine in a child process of its own per run; index time runs "
        "from open to closed (Close / commit), lookups on the index opened again "
        "read-only 3 s after it closed (searchers keep only what files unchanged for 2 s "
        "hold), each lookup timed from query text to its last ID; cold is the first pass after "
        "that open, warm the same lookups again; Kestrova's derived posting file "
        "Postings.KYP is built by a worker once the blocks have been unchanged for 2 s: "
        "its build time, not the wait, is part of the index time, and its size of the "
        "index size\n",
        folder.c_str());
}

} // namespace

int main(int argc, char** argv) {
    long documents = kDefaultDocuments;
    long words = kDefaultWords;
    long prefixes = kDefaultPrefixes;
    long runs = kDefaultRuns;
    // Arguments are optional from the right: argc > n guards the use of argv[n], and one left out
    // keeps its default. 0 is allowed for lookups but not for documents or runs, since the medians
    // and front() below need at least one run.
    if (argc > 5 || (argc > 1 && !ParseCount(argv[1], 1, kLargestCount, documents)) ||
        (argc > 2 && !ParseCount(argv[2], 0, kLargestCount, words)) ||
        (argc > 3 && !ParseCount(argv[3], 0, kLargestCount, prefixes)) ||
        (argc > 4 && !ParseCount(argv[4], 1, kMostRuns, runs))) {
        std::fprintf(stderr, "usage: fulltext [documents [words [prefixes [runs]]]] (documents "
                             "1..2000000, lookups 0..2000000, runs 1..9)\n");
        return 2;
    }
    // Declared before the corpus and the runs and kept to the end of main, because each run's
    // folders lie inside it. It serves as the registry too, which has to be set before an engine
    // starts, so that settings of the machine do not reach the index server.
    const TempFolder temp;
    if (!temp.UseAsRegistry()) {
        std::fprintf(stderr, "fulltext: cannot make a temporary folder\n");
        return 1;
    }
    Corpus corpus;
    const auto made = std::chrono::steady_clock::now();
    if (!MakeCorpus(documents, words, prefixes, corpus))
        return 1;
    PrintHeader(corpus, runs, temp.Path());
    std::printf("corpus made in %.1f s, checksum %016llx\n", SecondsSince(made),
                static_cast<unsigned long long>(corpus.Checksum));
    // Empties the output buffer before the first child starts. Text still in it would be copied
    // into the child with the rest of the memory and could be printed twice; the flush at the end
    // of each run does the same for the next one.
    std::fflush(stdout);

    // Sized in advance, so the references and pointers to single runs taken in the loop stay good.
    std::vector<Run> ours(static_cast<size_t>(runs));
    std::vector<Run> xapian(static_cast<size_t>(runs));
    std::vector<Run> oneCommit(static_cast<size_t>(runs));
    size_t mismatches = 0;
    for (long r = 0; r < runs; ++r) {
        const fs::path folder = temp.Path() / ("run" + std::to_string(r + 1));
        Run& a = ours[static_cast<size_t>(r)];
        Run& b = xapian[static_cast<size_t>(r)];
        Run& c = oneCommit[static_cast<size_t>(r)];
        const std::array<std::pair<Engine, Run*>, 3> engines = {
            {{RunServer, &a}, {RunXapian, &b}, {RunXapianOneCommit, &c}}};
        const std::array<const char*, 3> folders = {"kestrova", "xapian", "xapian-1c"};
        // Turns about, so that no engine always finds the machine as another left it.
        for (size_t turn = 0; turn < engines.size(); ++turn) {
            // Run 0 goes through the engines as 0, 1, 2, run 1 as 1, 2, 0 and run 2 as 2, 0, 1.
            // Each engine is thus first once in three runs; with another number of runs the turns
            // are not quite even.
            const size_t e = (turn + static_cast<size_t>(r)) % engines.size();
            if (!RunEngine(engines[e].first, corpus, folder / folders[e], *engines[e].second))
                return 1;
        }
        PrintRunLine(r + 1, "Kestrova:", a.Measured);
        PrintRunLine(r + 1, "Xapian:", b.Measured);
        PrintRunLine(r + 1, "Xapian-1c:", c.Measured);
        PrintRunRatios(r + 1, a.Measured, b.Measured, c.Measured);
        // Our answers are compared with each of the two Xapian runs, and the warm mismatches of
        // the three engines are added. One wrong answer of ours can therefore count twice.
        mismatches += Compare(corpus, a, b, "Xapian", r + 1) +
                      Compare(corpus, a, c, "Xapian-1c", r + 1) + a.Measured.WarmMismatches +
                      b.Measured.WarmMismatches + c.Measured.WarmMismatches;
        std::fflush(stdout);
    }
    // One run is enough for these counts: the corpus and the scanner are the same in each, and how
    // often Xapian flushes does not change its terms.
    const Measurement& counted = xapian.front().Measured;
    std::printf("index terms: %llu scanner words kept, %llu distinct (field, word) terms, %llu "
                "postings\n",
                static_cast<unsigned long long>(counted.ScannerWords),
                static_cast<unsigned long long>(counted.Terms),
                static_cast<unsigned long long>(counted.Postings));
    PrintRatio("index", "documents/s", ours, xapian, IndexPhase);
    PrintRatio("index, Xapian in one commit", "documents/s", ours, oneCommit, IndexPhase);
    PrintRatio("word lookups cold", "lookups/s", ours, xapian, WordPhase);
    PrintRatio("word lookups warm", "lookups/s", ours, xapian, WarmWordPhase);
    PrintRatio("prefix lookups cold", "lookups/s", ours, xapian, PrefixPhase);
    PrintRatio("prefix lookups warm", "lookups/s", ours, xapian, WarmPrefixPhase);
    PrintEngine("Kestrova", ours);
    PrintEngine("Xapian", xapian);
    PrintEngine("Xapian-1c", oneCommit);
    std::printf("answers compared: %zu lookups x %ld runs against each Xapian, %llu IDs per run "
                "on each side, %zu "
                "mismatches\n",
                corpus.Lookups.size(), runs,
                static_cast<unsigned long long>(ours.front().Measured.IdsRead), mismatches);
    // Different answers end the program with 1, the same as a failed run, while wrong arguments
    // give 2. A script can thus tell from the exit code whether the rates stand for equal answers.
    return mismatches == 0 ? 0 : 1;
}
