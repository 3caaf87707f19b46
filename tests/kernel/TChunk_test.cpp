/*
 * Checks chunk files byte by byte: a 256-byte header followed by records that are linked into
 * chains. A TChunk is built on a path, opened, and given records that it gathers in memory until
 * WriteGathered or a rewrite puts them in the file. The tests read the file separately to see what
 * has really been written, then read it back through ReadRecord, ReadLink and ScanChain. Other
 * cases forge links, lengths and headers and expect a status code, an unchanged file and no
 * records.
 */
#include "kernel/KyFlags.h"
#include "kernel/KyRecBlock.h"
#include "kernel/TChunk.h"
#include "platform/win/LittleEndian.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

// One place for a scan: a RID and an IID (0 for any) and the flags its records must hold.
std::array<TRecordPlace, 1> Place(uint16_t rid, uint16_t iid, uint32_t mask) {
    // ScanChain takes a sequence of places, so a single one is wrapped in an array. The temporary
    // lives until the end of the statement that makes the call.
    return {TRecordPlace{rid, iid, mask}};
}

uint32_t LE32At(const std::string& bytes, size_t at) {
    return GetLE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

void PutLE32At(std::string& bytes, size_t at, uint32_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data() + at), value);
}

KyRecString Field(uint16_t rid, const std::string& value, int flags = RF_STORE,
                  const std::string& data = "") {
    // Without data the field gets a null pointer and length 0, not a pointer to an empty string.
    KyRecString field(rid, rid, flags, value, data.empty() ? nullptr : data.data(),
                      static_cast<int>(data.size()));
    return field;
}

// Bytes reads the file by its own route, not through the chunk, so it shows what is on disk and
// leaves out records still gathered in memory.
class TChunkTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name = "Stor_0.CNK") const { return folder.WinPath(name); }
    std::string Bytes(const std::string& name = "Stor_0.CNK") const {
        return folder.ReadFile(name);
    }

    TempProgramFolder folder;
    LogCapture log;
};

TEST_F(TChunkTest, NewChunkFileIsItsHeaderOnly) {
    // The header stores the time of creation; taking the clock on both sides gives bounds that
    // hold even if the second changes in between.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    TChunk chunk(Path("Stor_12.CNK"), true);
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(chunk.Status, 1);
    EXPECT_EQ(chunk.Id, 12);
    EXPECT_FALSE(chunk.IsOpen) << "tested, then closed";
    const std::string bytes = Bytes("Stor_12.CNK");
    ASSERT_EQ(bytes.size(), 256u);
    // The header is the two letters and four zero bytes, the time in four bytes at 6, the full
    // flag in two bytes at 10, and zeros up to 256.
    EXPECT_EQ(bytes.substr(0, 6), std::string("HZ\0\0\0\0", 6));
    EXPECT_GE(LE32At(bytes, 6), before);
    EXPECT_LE(LE32At(bytes, 6), after);
    EXPECT_EQ(bytes.substr(10), std::string(246, '\0')) << "full flag 0, zeros";
}

// A record is a 22-byte header, then the text with a closing zero byte, then the data. "abc" takes
// 22 + 4 = 26 bytes, and "ab" with "xyz" takes 22 + 3 + 3 = 28. An empty text is stored as length
// 0, without the zero byte, so ten bytes of data alone take 32.
TEST_F(TChunkTest, AppendedRecordLayouts) {
    struct Case {
        const char* name;
        KyRecString field;
        size_t size;
        uint32_t textLength;
        uint32_t dataLength;
        uint32_t flags;
    };
    // The stored flags are the field's low bits with 0x1000 added. Data adds 0x200, and text
    // beside data a further 0x100, so RF_STORE becomes 0x1002, 0x1202 or 0x1302.
    const Case cases[] = {
        {"text only", Field(7, "abc", RF_STORE | RF_INDEX), 26, 4, 0, 0x1003},
        {"data only", Field(8, "", RF_STORE, "0123456789"), 32, 0, 10, 0x1202},
        {"text and data", Field(9, "ab", RF_STORE, "xyz"), 28, 3, 3, 0x1302},
        {"flags above 0xFFF dropped", Field(10, "v", RF_STORE | FIELD_RDATA | DF_ACTIVE), 24, 2, 0,
         0x1002},
    };
    for (const Case& c : cases) {
        // Each case needs a file that holds its header only, or the record would not land at 256.
        std::filesystem::remove(folder.Path("Stor_3.CNK"));
        TChunk chunk(Path("Stor_3.CNK"), true);
        ASSERT_EQ(chunk.Open(), 1) << c.name;
        EXPECT_EQ(chunk.AppendRecord(c.field, true), 256u) << c.name;
        // FileLength counts gathered records at once, so it runs ahead of the size on disk until
        // they are written.
        EXPECT_EQ(chunk.FileLength, static_cast<int64_t>(256 + c.size)) << c.name;
        EXPECT_EQ(Bytes("Stor_3.CNK").size(), 256u) << c.name << ": gathered, not yet written";
        ASSERT_EQ(chunk.WriteGathered(), 1) << c.name;
        chunk.Close();
        const std::string bytes = Bytes("Stor_3.CNK");
        ASSERT_EQ(bytes.size(), 256 + c.size) << c.name;
        const std::string record = bytes.substr(256);
        EXPECT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(record.data())), c.field.RID) << c.name;
        EXPECT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(record.data() + 4)), 3) << c.name;
        EXPECT_EQ(LE32At(record, 6), 0u) << c.name << ": last of its chain";
        EXPECT_EQ(LE32At(record, 10), c.flags) << c.name;
        EXPECT_EQ(LE32At(record, 14), c.textLength) << c.name;
        EXPECT_EQ(LE32At(record, 18), c.dataLength) << c.name;

        // Opened anew after Close, so the values compared below come from the file.
        ASSERT_EQ(chunk.Open(), 1) << c.name;
        TRecordHeader header;
        std::string text;
        std::string data;
        ASSERT_EQ(chunk.ReadRecord(256, header, text, data, true), 1) << c.name;
        EXPECT_EQ(text, c.field.Value) << c.name;
        // Data is null for a field without data, and building a string from a null pointer is
        // undefined even for length 0.
        EXPECT_EQ(data, std::string(c.field.Data.get() ? c.field.Data.get() : "",
                                    static_cast<size_t>(c.field.DataLen)))
            << c.name;
    }
}

TEST_F(TChunkTest, ChainOfThreeRecordsIsCollectedAndMarked) {
    TChunk chunk(Path(), true);
    ASSERT_EQ(chunk.Open(), 1);
    // False says that another record of the chain follows, so the link is set to the place where
    // the next one will go. True, for the third, leaves offset 0, which ends the chain.
    const uint32_t first = chunk.AppendRecord(Field(5, "one"), false);
    const uint32_t second = chunk.AppendRecord(Field(6, "two", RF_STORE, "bin"), false);
    const uint32_t third = chunk.AppendRecord(Field(5, "three"), true);
    ASSERT_EQ(chunk.WriteGathered(), 1);
    EXPECT_EQ(static_cast<int64_t>(Bytes().size()), chunk.FileLength);
    // Neither 9 is a valid answer here, so a link that is not filled in is noticed.
    uint16_t nextChunk = 9;
    uint32_t nextOffset = 9;
    ASSERT_EQ(chunk.ReadLink(first, nextChunk, nextOffset), 1);
    EXPECT_EQ(nextOffset, second);
    EXPECT_EQ(nextChunk, 0);
    ASSERT_EQ(chunk.ReadLink(second, nextChunk, nextOffset), 1);
    EXPECT_EQ(nextOffset, third);
    ASSERT_EQ(chunk.ReadLink(third, nextChunk, nextOffset), 1);
    EXPECT_EQ(nextOffset, 0u);

    KyRecBlock all;
    EXPECT_EQ(chunk.ScanChain(first, Place(0, 0, 0), "", &all, SCAN_COLLECT), 1);
    ASSERT_EQ(all.Count(), 3);
    EXPECT_EQ(all.Get(0)->Value, "one");
    EXPECT_EQ(all.Get(1)->DataLen, 3);
    EXPECT_EQ(std::string(all.Get(1)->Data.get(), 3), "bin");
    EXPECT_EQ(all.Get(2)->RID, 5);
    // The bits that AppendRecord adds for storage are taken off again on reading.
    EXPECT_EQ(all.Get(2)->Flags, RF_STORE);

    KyRecBlock byText;
    EXPECT_EQ(chunk.ScanChain(first, Place(0, 0, 0), "two", &byText, SCAN_COLLECT), 1);
    ASSERT_EQ(byText.Count(), 1);
    EXPECT_EQ(byText.Get(0)->RID, 6);

    // A record goes by the first place that holds it, with that place's flags.
    const TRecordPlace places[] = {{6, 0, RF_DELETED}, {0, 0, 0}};
    // "two" has RID 6 and so belongs to the first place, whose flags it lacks. It is then left out
    // and not tried against the second place, though that one would accept it.
    KyRecBlock byPlace;
    EXPECT_EQ(chunk.ScanChain(first, places, "", &byPlace, SCAN_COLLECT), 1);
    ASSERT_EQ(byPlace.Count(), 2);
    EXPECT_EQ(byPlace.Get(0)->Value, "one");
    EXPECT_EQ(byPlace.Get(1)->Value, "three");

    const std::string before = Bytes();
    EXPECT_EQ(chunk.ScanChain(first, Place(5, 0, 0), "", nullptr, SCAN_MARK_DELETED), 1);
    // The expected file is the old one with RF_DELETED added to the flags, 10 bytes into the first
    // and third records. Comparing whole files also shows that no other byte has moved.
    std::string expected = before;
    for (const uint32_t marked : {first, third})
        PutLE32At(expected, marked + 10, LE32At(before, marked + 10) | RF_DELETED);
    EXPECT_EQ(Bytes(), expected) << "only the flags of the two RID 5 records change";
    // A place with RF_DELETED in its mask takes just the records that carry the flag, so this walk
    // returns the two marked above.
    KyRecBlock deleted;
    EXPECT_EQ(chunk.ScanChain(first, Place(0, 0, RF_DELETED), "", &deleted, SCAN_COLLECT), 1);
    ASSERT_EQ(deleted.Count(), 2);
    EXPECT_EQ(deleted.Get(1)->Value, "three") << "text stays in the file";
}

// Each case rewrites the link of the second of two records in Stor_2.CNK.
TEST_F(TChunkTest, ChainEndsLeadsOnOrFailsOnABadLink) {
    struct Case {
        const char* name;
        uint16_t nextChunk;
        int nextOffset; // -1: the first record; -2: inside the second record itself
        int status;
    };
    // The file is chunk 2, and a chain may only lead forward: to a later record in the same chunk
    // or to a higher chunk. This keeps a walk from going round in circles, as a link back to the
    // first record would make it do. Offset 0 is looked at first, so the lower chunk 1 beside it
    // does no harm.
    const Case cases[] = {
        {"offset 0 ends the chain whatever the chunk", 1, 0, 1},
        {"a higher chunk leads on", 3, 256, CHUNK_CHAIN_GOES_ON},
        {"a lower chunk", 1, 256, CHUNK_ERR_READ},
        {"back to the first record", 2, -1, CHUNK_ERR_READ},
        {"into its own record", 2, -2, CHUNK_ERR_READ},
        {"past the end of the file", 2, 100000, CHUNK_ERR_READ},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(folder.Path("Stor_2.CNK"));
        TChunk chunk(Path("Stor_2.CNK"), true);
        ASSERT_EQ(chunk.Open(), 1) << c.name;
        const uint32_t first = chunk.AppendRecord(Field(1, "first"), false);
        const uint32_t second = chunk.AppendRecord(Field(2, "second"), false);
        // The negative marks are turned into offsets here, because the places of the records are
        // known only after they are appended.
        const uint32_t target = c.nextOffset == -1   ? first
                                : c.nextOffset == -2 ? second + 4
                                                     : static_cast<uint32_t>(c.nextOffset);
        // This also writes the two gathered records, so the copy of the file taken next holds the
        // whole chain.
        ASSERT_EQ(chunk.WriteLink(second, c.nextChunk, target), 1) << c.name;
        const std::string before = Bytes("Stor_2.CNK");
        // The second scan shows that the status left by the first does not affect the next walk.
        for (int scan = 0; scan < 2; ++scan) {
            KyRecBlock block;
            EXPECT_EQ(chunk.ScanChain(first, Place(0, 0, 0), "", &block, SCAN_COLLECT), c.status)
                << c.name << ", scan " << scan;
            EXPECT_EQ(chunk.Status, c.status) << c.name;
        }
        if (c.status == CHUNK_CHAIN_GOES_ON) {
            // LastOffset gives the caller the record whose link has to be read to go on in the
            // next chunk.
            EXPECT_EQ(chunk.LastOffset, second) << c.name << ": the record that leads on";
        }
        EXPECT_EQ(Bytes("Stor_2.CNK"), before) << c.name << ": reading changes nothing";
    }
}

TEST_F(TChunkTest, DamagedFilesFailWithTheirStatusAndStayUnchanged) {
    // A file that cannot be opened says so in a message box ("Can't open Chunk"), closed.
    AnswerMessageBoxes(IDOK);
    struct Case {
        const char* name;
        const char* file;
        std::string content; // empty: no file at all
        bool create;
        int status;
    };
    // Each content breaks one rule: the file with bad magic is longer than a header, and the short
    // one has the right magic but just 102 of the 256 bytes.
    const Case cases[] = {
        {"no number in the name", "Stor_x.CNK", "", true, CHUNK_ERR_NUMBER},
        {"bad magic", "Stor_1.CNK", "XY" + std::string(300, '\0'), false, CHUNK_ERR_MAGIC},
        {"shorter than its header", "Stor_1.CNK", "HZ" + std::string(100, '\0'), false,
         CHUNK_ERR_READ},
        {"missing and not to be created", "Stor_1.CNK", "", false, 2},
    };
    for (const Case& c : cases) {
        // Several cases use the same file name, so what the one before left must go first.
        std::filesystem::remove(folder.Path(c.file));
        if (!c.content.empty())
            folder.WriteFile(c.file, c.content);
        TChunk chunk(Path(c.file), c.create);
        EXPECT_EQ(chunk.Status, c.status) << c.name;
        EXPECT_EQ(chunk.Open(), 0) << c.name;
        EXPECT_FALSE(chunk.IsOpen) << c.name;
        // Holds for both cases without content. With a bad name nothing may be created even though
        // create is true, so the number is checked before the file is made.
        EXPECT_EQ(std::filesystem::exists(folder.Path(c.file)), !c.content.empty()) << c.name;
        if (!c.content.empty()) {
            EXPECT_EQ(Bytes(c.file), c.content) << c.name;
        }
    }
}

// A valid record whose header is then forged; the read must fail before it allocates.
TEST_F(TChunkTest, ForgedOffsetsAndLengthsAreRefused) {
    struct Case {
        const char* name;
        // As 0 means no patch, the field at the very start of a record cannot be forged through
        // this table.
        size_t patchAt; // within the record; 0: no patch
        uint32_t value;
        size_t cut;      // bytes cut off the file's end
        uint32_t offset; // where the read starts
    };
    // Added up in 32 bits, a text length of 0xFFFFFFF0 with the 22-byte header and 4 bytes of data
    // wraps round to 10 and would seem to fit, so the check must not overflow. The untouched
    // record takes 22 + 5 + 4 = 31 bytes; cutting 3 leaves its header whole and its data short.
    const Case cases[] = {
        {"text length beyond the file", 14, 0xFFFFFFF0, 0, 256},
        {"data length beyond the file", 18, 0x7FFFFFFF, 0, 256},
        {"record cut short", 0, 0, 3, 256},
        {"offset inside the file header", 0, 0, 0, 10},
        {"offset past the end", 0, 0, 0, 4000},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(folder.Path("Stor_0.CNK"));
        {
            // The inner block ends the writer's life before the file is patched and replaced
            // below.
            TChunk writer(Path(), true);
            ASSERT_EQ(writer.Open(), 1);
            writer.AppendRecord(Field(1, "text", RF_STORE, "data"), true);
            ASSERT_EQ(writer.WriteGathered(), 1) << c.name;
        }
        std::string bytes = Bytes();
        if (c.patchAt)
            PutLE32At(bytes, 256 + c.patchAt, c.value);
        bytes.resize(bytes.size() - c.cut);
        folder.WriteFile("Stor_0.CNK", bytes);
        TChunk chunk(Path(), false);
        // Opening succeeds, as the file's own header is intact; the damage is found only when the
        // record is read.
        ASSERT_EQ(chunk.Open(), 1) << c.name;
        TRecordHeader header;
        std::string text;
        std::string data;
        EXPECT_EQ(chunk.ReadRecord(c.offset, header, text, data, true), 0) << c.name;
        EXPECT_EQ(chunk.Status, CHUNK_ERR_READ) << c.name;
        KyRecBlock block;
        EXPECT_EQ(chunk.ScanChain(c.offset, Place(0, 0, 0), "", &block, SCAN_COLLECT),
                  CHUNK_ERR_READ)
            << c.name;
        // A record that fails must not be collected in part.
        EXPECT_EQ(block.Count(), 0) << c.name;
        EXPECT_EQ(Bytes(), bytes) << c.name;
    }
    EXPECT_GT(log.Count("Chunk "), 0u) << "each refusal is logged";
}

TEST_F(TChunkTest, FullFlagAndLinksAreRewrittenInPlace) {
    TChunk chunk(Path(), true);
    ASSERT_EQ(chunk.Open(), 1);
    const uint32_t offset = chunk.AppendRecord(Field(1, "x"), true);
    EXPECT_FALSE(chunk.IsFull());
    ASSERT_EQ(chunk.MarkFull(), 1);
    // The link may name a chunk that does not exist, as writing it does not look for the target.
    ASSERT_EQ(chunk.WriteLink(offset, 4, 1234), 1);
    chunk.Close();
    const std::string bytes = Bytes();
    EXPECT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(bytes.data() + 10)), 1);
    // The flag and the link were written over old bytes: the size is still the header and one
    // record of 22 + 2 bytes.
    EXPECT_EQ(bytes.size(), 256u + 24u);

    ASSERT_EQ(chunk.Open(), 1);
    EXPECT_TRUE(chunk.IsFull()) << "the flag is read back with the header";
    uint16_t nextChunk = 0;
    uint32_t nextOffset = 0;
    ASSERT_EQ(chunk.ReadLink(offset, nextChunk, nextOffset), 1);
    EXPECT_EQ(nextChunk, 4);
    EXPECT_EQ(nextOffset, 1234u);
    // From 10 bytes into the record just 14 are left in the file, fewer than the 22 of a record
    // header.
    EXPECT_EQ(chunk.ReadLink(offset + 10, nextChunk, nextOffset), 0) << "no whole record there";
    EXPECT_EQ(chunk.Status, CHUNK_ERR_READ);
}

// A reader's walks while a writer on its own handle rewrites the same chain: each walk reads
// what the file holds then, however recently the reader looked.
TEST_F(TChunkTest, EachWalkReadsTheFileAfresh) {
    TChunk writer(Path(), true);
    ASSERT_EQ(writer.Open(), 1);
    const uint32_t first = writer.AppendRecord(Field(1, "one"), false);
    const uint32_t second = writer.AppendRecord(Field(2, "two"), true);
    ASSERT_EQ(writer.WriteGathered(), 1);
    // Opened once and kept open through all the steps, so anything the reader held on to from an
    // earlier walk would show as a stale result.
    TChunk reader(Path(), false);
    ASSERT_EQ(reader.Open(), 1);
    struct Step {
        const char* name;
        std::function<void()> write;
        uint32_t mask; // the flags a record must have to be read
        std::vector<std::string> read;
    };
    // The steps build on one another and must stay in this order: the third record is linked to
    // the second, the second is then marked, and the last step cuts off both.
    const Step steps[] = {
        {"as written", [] {}, 0, {"one", "two"}},
        {"a record appended and linked",
         [&] {
             const uint32_t third = writer.AppendRecord(Field(3, "three"), true);
             // ASSERT needs a function that returns nothing, and a failure here leaves the lambda
             // only; the walk after it still runs and reports what it read.
             ASSERT_EQ(writer.WriteLink(second, 0, third), 1);
         },
         0,
         {"one", "two", "three"}},
        {"marked deleted",
         [&] {
             ASSERT_EQ(writer.ScanChain(first, Place(2, 0, 0), "", nullptr, SCAN_MARK_DELETED), 1);
         },
         RF_DELETED,
         {"two"}},
        {"the chain cut after its first record",
         [&] { ASSERT_EQ(writer.WriteLink(first, 0, 0), 1); },
         0,
         {"one"}},
    };
    for (const Step& step : steps) {
        // The write comes first in each round, so the walk below is the reader's first look at the
        // new state.
        step.write();
        KyRecBlock block;
        EXPECT_EQ(reader.ScanChain(first, Place(0, 0, step.mask), "", &block, SCAN_COLLECT), 1)
            << step.name;
        std::vector<std::string> read;
        for (int i = 0; i < block.Count(); ++i)
            read.push_back(block.Get(i)->Value);
        EXPECT_EQ(read, step.read) << step.name;
    }
}

// Whatever rewrites a record writes the records gathered before it, so no link leads past
// the file's end.
TEST_F(TChunkTest, RewritesWriteTheGatheredRecordsFirst) {
    struct Case {
        const char* name;
        std::function<int(TChunk&, uint32_t first, uint32_t second)> rewrite;
    };
    // Each rewrite touches a record that is still in memory when it is called, and returns 1 on
    // success, so the loop can treat the three alike.
    const Case cases[] = {
        {"link", [](TChunk& c, uint32_t first, uint32_t) { return c.WriteLink(first, 0, 0); }},
        {"header",
         [](TChunk& c, uint32_t, uint32_t second) {
             TRecordHeader header;
             header.RID = 9;
             // "two" and its closing zero byte: the new header must give the length of the text
             // that is already gathered behind it.
             header.TextLength = 4;
             return c.WriteHeader(second, header);
         }},
        {"flags by a walk",
         [](TChunk& c, uint32_t first, uint32_t) {
             return c.ScanChain(first, Place(0, 0, 0), "", nullptr, SCAN_MARK_DELETED);
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(folder.Path("Stor_0.CNK"));
        TChunk chunk(Path(), true);
        ASSERT_EQ(chunk.Open(), 1) << c.name;
        const uint32_t first = chunk.AppendRecord(Field(1, "one"), false);
        const uint32_t second = chunk.AppendRecord(Field(2, "two"), true);
        // Confirms the starting point: nothing but the header is on disk, so what appears later
        // was written by the rewrite.
        ASSERT_EQ(Bytes().size(), 256u) << c.name;
        EXPECT_EQ(c.rewrite(chunk, first, second), 1) << c.name;
        EXPECT_FALSE(chunk.HasGathered()) << c.name;
        EXPECT_EQ(static_cast<int64_t>(Bytes().size()), chunk.FileLength) << c.name;
        // The text starts after the 22-byte record header. The first record takes 256 to 281, so
        // the second begins at 282 and its text at 304.
        EXPECT_EQ(Bytes().substr(second + 22, 3), "two") << c.name;
    }
}

} // namespace
