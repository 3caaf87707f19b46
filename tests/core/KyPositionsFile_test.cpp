// Positions.KYP as its writer lays it out and its reader judges it in place: over several runs
// of the table, several lines of a filter and traces past the writer's 2 MiB pieces, every
// answer is the one its document's kind and trace give; a damaged part is found where a
// judgement or a check of all of it first needs it, a file cut or of another version is
// refused at open, a file cut under its mapping is found cut, and the seal holds until
// something writes to the file.
#include "core/KyPositionsFile.h"

#include "core/KyPairFilter.h"
#include "core/KyPhraseTrace.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/SpillFile.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "tests/support/ExpectedPhraseAnswer.h"
#include "tests/support/QueryAreas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Past two runs of 1,024 entries of the table.
constexpr int32_t kDocuments = 2600;

const std::vector<std::string> kWords = {"red",  "car",   "house", "old",  "blue",
                                         "near", "stops", "park",  "lamp", "green"};
const std::vector<std::string> kGlue = {" ", " ", " ", " the ", " of ", ", ", ". ", "! ", "-"};

struct Document {
    int32_t Id;
    KyPositionsKind Kind;
    std::vector<uint32_t> Trace;
};

// Where the parts of a file lie, from its head.
struct Parts {
    uint64_t Table = 0;
    uint64_t Filters = 0;
    uint64_t Traces = 0;
};

// The bytes without the seal and the head's checksum, which covers it.
std::string Unsealed(std::string bytes) {
    std::fill_n(bytes.begin() + 24, 8, '\0');
    std::fill_n(bytes.begin() + 48, 8, '\0');
    return bytes;
}

uint64_t Aligned(uint64_t offset) {
    return (offset + 63) / 64 * 64;
}

Parts PartsOf(const std::string& bytes) {
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    Parts parts;
    parts.Table = Aligned(GetLE64(in + 16));
    parts.Filters = Aligned(parts.Table + 32 * uint64_t{GetLE32(in + 56)});
    parts.Traces = parts.Filters + 64 * GetLE64(in + 64);
    return parts;
}

class KyPositionsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        area = MakeQueryArea(folder, "Plain");
        const KyWordsAdapter& words = *area->Words();
        std::mt19937 random(20261217);
        const auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
        for (int32_t id = 1; id <= kDocuments; ++id) {
            // IDs no document had, deleted documents, empty and unread fields among the
            // traced ones.
            if (id % 23 == 0)
                continue;
            Document document{id, KyPositionsKind::Traced, {}};
            if (id % 13 == 0) {
                document.Kind = KyPositionsKind::Inactive;
            } else if (id % 17 == 0) {
                document.Kind = KyPositionsKind::Empty;
            } else if (id % 19 == 0) {
                document.Kind = KyPositionsKind::Untraced;
            } else {
                // One text near the check's window, with a filter of many lines.
                const size_t length = id == 1500 ? 1300 : 20 + below(200);
                std::string text;
                for (size_t w = 0; w < length; ++w)
                    text += kWords[below(kWords.size())] + kGlue[below(kGlue.size())];
                if (!MakePhraseTrace(words, text, document.Trace))
                    document.Kind = KyPositionsKind::Untraced;
            }
            documents.push_back(std::move(document));
        }
        for (const char* phrase :
             {"red car", "car red", "old house", "blue lamp park", "green the lamp", "car",
              "stops near red", "house-red", "red car house old blue"})
            phrases.push_back(PhraseWordsOf(words, phrase));
        // A phrase a trace cannot decide: none.
        phrases.push_back(std::nullopt);
        for (int32_t id = -1; id <= kDocuments + 3; ++id)
            ids.push_back(id);
    }

    // The documents written to the file, or to bytes when no name is given.
    std::string Written(const std::string& name = "") const {
        KyStoreStamp stamp;
        stamp.Name = "index";
        stamp.Size = 1234;
        KyPositionsWriter writer("TXT", 99, {stamp}, 7, folder.WinPath());
        for (const Document& document : documents)
            writer.Add(document.Id, document.Kind, document.Trace);
        if (!name.empty())
            return writer.WriteTo(Path(name)) ? "written" : "";
        const std::vector<uint8_t> bytes = writer.Finish();
        return std::string(bytes.begin(), bytes.end());
    }
    std::string Made() const { return Written(); }

    const Document* Find(int32_t id) const {
        for (const Document& document : documents)
            if (document.Id == id)
                return &document;
        return nullptr;
    }

    // What the document's kind and trace give for the phrase.
    KyPhraseAnswer Expected(int32_t id, const std::optional<KyPhraseWords>& phrase) const {
        const Document* document = Find(id);
        return document ? ExpectedPhraseAnswer(document->Kind, document->Trace, phrase)
                        : KyPhraseAnswer::Unknown;
    }

    std::string Path(const std::string& name) const { return folder.WinPath(name); }

    TempProgramFolder folder;
    std::unique_ptr<KySubjectArea> area;
    std::vector<Document> documents;
    std::vector<std::optional<KyPhraseWords>> phrases;
    std::vector<int> ids;
};

TEST_F(KyPositionsFileTest, JudgedInPlaceEveryAnswerIsItsTraces) {
    // Spilled in small pieces, as a zone's file is, and written in the writer's 2 MiB pieces.
    SpillFile::SetReleaseSize(4096);
    const std::string written = Written(kPositionsFileName);
    SpillFile::SetReleaseSize(0);
    ASSERT_EQ(written, "written");
    const std::string bytes = folder.ReadFile(kPositionsFileName);
    ASSERT_EQ(Unsealed(bytes), Unsealed(Made())) << "the file written is the file made in memory";
    const Parts parts = PartsOf(bytes);
    ASSERT_GT(bytes.size() - parts.Traces, SpillFile::kPiece);
    KyPositionsFile file;
    std::string why;
    ASSERT_TRUE(file.Open(Path(kPositionsFileName), why)) << why;
    EXPECT_EQ(file.Field(), "TXT");
    EXPECT_EQ(file.Fingerprint(), 99u);
    EXPECT_EQ(file.Origin(), 7u);
    ASSERT_EQ(file.Stamps().size(), 1u);
    EXPECT_EQ(file.Stamps()[0].Name, "index");
    EXPECT_EQ(file.Stamps()[0].Size, 1234);
    int decided = 0;
    for (size_t p = 0; p < phrases.size(); ++p) {
        std::vector<KyPhraseAnswer> answers;
        ASSERT_TRUE(file.Judge(ids, phrases[p] ? &*phrases[p] : nullptr, answers, why)) << why;
        ASSERT_EQ(answers.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(answers[i], Expected(ids[i], phrases[p]))
                << "phrase " << p << " ID " << ids[i];
            decided += answers[i] == KyPhraseAnswer::Drop || answers[i] == KyPhraseAnswer::Keep;
        }
    }
    EXPECT_GT(decided, static_cast<int>(ids.size() * phrases.size() / 2));
    // Looked up one by one, each document gives its kind and its trace as written.
    for (const int32_t id : ids) {
        std::vector<uint32_t> trace;
        const KyPositionsFile::Found found = file.Lookup(id, trace);
        const Document* document = Find(id);
        const KyPositionsKind kind = document ? document->Kind : KyPositionsKind::Missing;
        const std::vector<std::pair<KyPositionsKind, KyPositionsFile::Found>> kinds = {
            {KyPositionsKind::Missing, KyPositionsFile::Found::Missing},
            {KyPositionsKind::Inactive, KyPositionsFile::Found::Inactive},
            {KyPositionsKind::Empty, KyPositionsFile::Found::Empty},
            {KyPositionsKind::Untraced, KyPositionsFile::Found::Untraced},
            {KyPositionsKind::Traced, KyPositionsFile::Found::Traced}};
        for (const auto& [made, read] : kinds) {
            if (made == kind) {
                ASSERT_EQ(found, read) << id;
            }
        }
        if (kind == KyPositionsKind::Traced) {
            ASSERT_EQ(trace, document->Trace) << id;
        }
    }
    EXPECT_TRUE(file.CheckAll(why)) << why;
}

// Documents traced as an indexing run stores them follow those added at its end: the file is
// the one a single writer of them all makes, in memory and spilled.
TEST_F(KyPositionsFileTest, AWriterContinuedByALaterOneMakesTheFileOfOneWriter) {
    const std::string whole = Unsealed(Made());
    struct Split {
        std::string name;
        int32_t later; // the later writer's first ID
        bool follows;
    };
    const std::vector<Split> splits = {
        {"every document in the later writer", 1, true},
        {"the last run of the table in the later writer", 2049, true},
        {"the later writer from the middle of a run", 700, true},
        {"the last documents in the later writer", kDocuments - 2, true},
        {"an ID no document had between them", 24, false},
    };
    KyStoreStamp stamp;
    stamp.Name = "index";
    stamp.Size = 1234;
    for (const size_t release : {size_t{0}, size_t{1}}) {
        for (const Split& split : splits) {
            SpillFile::SetReleaseSize(release);
            KyPositionsWriter writer("TXT", 99, {stamp}, 7, folder.WinPath());
            auto later = std::make_unique<KyPositionsWriter>("TXT", 99, std::vector<KyStoreStamp>(),
                                                             0, folder.WinPath());
            for (const Document& document : documents)
                (document.Id < split.later ? writer : *later)
                    .Add(document.Id, document.Kind, document.Trace);
            const bool continued = writer.Continue(std::move(later));
            const std::vector<uint8_t> bytes = writer.Finish();
            SpillFile::SetReleaseSize(0);
            ASSERT_EQ(continued, split.follows) << split.name;
            if (split.follows) {
                EXPECT_TRUE(Unsealed(std::string(bytes.begin(), bytes.end())) == whole)
                    << split.name << ", spilled " << release;
            }
        }
    }
}

TEST_F(KyPositionsFileTest, ADamagedPartIsFoundWhereItIsFirstNeeded) {
    const std::string sound = Made();
    const Parts parts = PartsOf(sound);
    const auto at = [&sound](uint64_t offset) {
        return GetLE64(reinterpret_cast<const uint8_t*>(sound.data()) + offset);
    };
    // A document of the second run of the table with a filter and a trace, and where they lie.
    const int32_t traced = 1500;
    ASSERT_EQ(Find(traced)->Kind, KyPositionsKind::Traced);
    const uint64_t entry = parts.Table + 32 * uint64_t{traced - 1};
    const uint64_t filter = parts.Filters + 64 * at(entry + 24);
    const uint64_t trace = parts.Traces + at(entry + 8);
    const auto flipped = [&sound](uint64_t offset) {
        std::string bytes = sound;
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x10);
        return bytes;
    };
    std::string version4 = sound;
    PutLE32(reinterpret_cast<uint8_t*>(version4.data()) + 8, 4);
    struct Damage {
        std::string name;
        std::string bytes;
        std::string refused; // at open, or none
        std::string found;   // by a judgement and a check of all of it
        size_t phrase;       // the one judged
    };
    const std::vector<Damage> damages = {
        {"the header", flipped(50), "its header is damaged", "", 0},
        {"the version", version4, "it is a positions file of version 4, not of version 5", "", 0},
        {"the name", "X" + sound.substr(1), "it is no positions file", "", 0},
        {"cut in the table", sound.substr(0, parts.Table + 100), "it is cut short", "", 0},
        {"cut in the filters", sound.substr(0, parts.Filters + 64), "it is cut short", "", 0},
        {"cut in the traces", sound.substr(0, sound.size() - 9), "it is cut short", "", 0},
        {"longer than its parts", sound + "x", "it is longer than its parts", "", 0},
        {"an entry", flipped(entry + 5), "", "the entry of document 1025 is damaged", 0},
        {"a filter", flipped(filter + 3), "",
         "the pair filter of document " + std::to_string(traced) + " is damaged", 0},
        {"a trace", flipped(trace + 2), "",
         "the trace of document " + std::to_string(traced) + " is damaged", 5},
    };
    for (const Damage& d : damages) {
        folder.WriteFile("damaged.KYP", d.bytes);
        KyPositionsFile file;
        std::string why;
        const bool opened = file.Open(Path("damaged.KYP"), why);
        if (!d.refused.empty()) {
            EXPECT_FALSE(opened) << d.name;
            EXPECT_EQ(why, d.refused) << d.name;
            continue;
        }
        ASSERT_TRUE(opened) << d.name << ": " << why;
        std::vector<KyPhraseAnswer> answers;
        const KyPhraseWords* phrase = &*phrases[d.phrase];
        EXPECT_FALSE(file.Judge(ids, phrase, answers, why)) << d.name;
        EXPECT_EQ(why, d.found) << d.name;
        // What came before the damage stands; nothing after it is answered.
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] < 1000) {
                EXPECT_EQ(answers[i], Expected(ids[i], phrases[d.phrase]))
                    << d.name << " " << ids[i];
            }
            if (ids[i] >= traced) {
                EXPECT_EQ(answers[i], KyPhraseAnswer::Unknown) << d.name << " " << ids[i];
            }
        }
        KyPositionsFile whole;
        ASSERT_TRUE(whole.Open(Path("damaged.KYP"), why)) << d.name;
        EXPECT_FALSE(whole.CheckAll(why)) << d.name;
        EXPECT_EQ(why, d.found) << d.name;
    }
}

// Another hand cuts the file while it is mapped: the reads past its new end are found out,
// never the end of the process.
TEST_F(KyPositionsFileTest, AFileCutUnderItsMappingIsFoundCut) {
    ASSERT_EQ(Written(kPositionsFileName), "written");
    const Parts parts = PartsOf(folder.ReadFile(kPositionsFileName));
    KyPositionsFile file;
    std::string why;
    ASSERT_TRUE(file.Open(Path(kPositionsFileName), why)) << why;
    // At a page's start, so that the first filter read lies past the end.
    fs::resize_file(folder.Path(kPositionsFileName), parts.Filters / 65536 * 65536);
    std::vector<KyPhraseAnswer> answers;
    EXPECT_FALSE(file.Judge(ids, &*phrases[0], answers, why));
    EXPECT_EQ(why, "it was cut short while it was read");
    EXPECT_FALSE(file.CheckAll(why));
    EXPECT_EQ(why, "it was cut short while it was read");
    std::vector<uint32_t> trace;
    EXPECT_EQ(file.Lookup(kDocuments - 1, trace), KyPositionsFile::Found::Damaged);
}

TEST_F(KyPositionsFileTest, TheSealHoldsUntilSomethingWritesToTheFile) {
    ASSERT_EQ(Written(kPositionsFileName), "written");
    ASSERT_TRUE(CopyFileA(Path(kPositionsFileName), Path("copied.KYP"), TRUE));
    folder.WriteFile("rewritten.KYP", folder.ReadFile(kPositionsFileName));
    folder.WriteFile("in-memory.KYP", Made());
    struct Case {
        std::string name;
        std::string file;
        bool sealed;
        bool resealed; // once found sound, as its maker reseals it
    };
    const std::vector<Case> cases = {
        {"as written", kPositionsFileName, true, true},
        {"a copy that keeps its time", "copied.KYP", true, true},
        {"written again with the same bytes", "rewritten.KYP", false, true},
        {"made in memory, with no seal", "in-memory.KYP", false, false},
    };
    for (const Case& c : cases) {
        KyPositionsFile file;
        std::string why;
        ASSERT_TRUE(file.Open(Path(c.file), why)) << c.name << ": " << why;
        EXPECT_EQ(file.Sealed(), c.sealed) << c.name;
        ASSERT_TRUE(file.CheckAll(why)) << c.name << ": " << why;
        EXPECT_EQ(file.Reseal(), c.resealed) << c.name;
        file.Close();
        ASSERT_TRUE(file.Open(Path(c.file), why)) << c.name << ": " << why;
        EXPECT_EQ(file.Sealed(), c.resealed) << c.name << ", opened again";
    }
}

} // namespace
