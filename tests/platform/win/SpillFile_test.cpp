// Bytes spilled to a temporary that has no name: they read back from anywhere as appended,
// nothing is left in the folder, and a temporary that cannot be made or written is reported.
#include "platform/win/SpillFile.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Different seeds
// give different bytes, so parts joined in the wrong order do not compare equal.
std::vector<uint8_t> Pattern(size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Counts direct entries only, without descending. The folder must exist, as the iterator throws
// otherwise.
size_t Entries(const fs::path& folder) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

// Shared by the tests that refuse writes. It keeps its value from one use to the next, so it is
// set anew before each one.
int writesAllowed = 0;
// Passed as the hook that permits or refuses a write. With a budget of 1 the first call returns
// true and the second false; the count then goes on below zero, so later calls are refused too.
bool CountedWrite() {
    return writesAllowed-- > 0;
}

TEST(SpillFile, ReadsBackWhatWasAppendedFromFileAndMemory) {
    TempProgramFolder folder;
    fs::create_directories(folder.Path("spill"));
    // Three whole pieces and a remainder, so that the data crosses piece borders and ends inside a
    // piece.
    const std::vector<uint8_t> bytes = Pattern(3 * SpillFile::kPiece + 12345, 1);
    SpillFile spill(folder.WinPath("spill"));
    // In uneven pieces, released after each one as a writer releases between records.
    for (size_t at = 0; at < bytes.size();) {
        // The length changes with the position: 70001 bytes first, then 70001 + 70001 % 977 =
        // 70635, so appends do not settle into one step. The minimum cuts the last one to what is
        // left.
        const size_t length = std::min<size_t>(bytes.size() - at, 70001 + at % 977);
        spill.Append(bytes.data() + at, length);
        ASSERT_TRUE(spill.Release());
        at += length;
    }
    EXPECT_FALSE(spill.Failed());
    EXPECT_EQ(spill.Size(), bytes.size());
    EXPECT_FALSE(spill.IsHeld(0)) << "most of it went to the file";
    EXPECT_EQ(Entries(folder.Path("spill")), 0u) << "the temporary has no name";
    // The ranges are everything, ten bytes across the first piece border (three before it, seven
    // after), the tail, an empty read exactly at the end, which succeeds, and a long read that
    // starts off a border. The last one stays inside the data because 17 is less than the 12345
    // bytes of remainder.
    for (const auto& [at, length] :
         std::vector<std::pair<size_t, size_t>>{{0, bytes.size()},
                                                {SpillFile::kPiece - 3, 10},
                                                {bytes.size() - 100, 100},
                                                {bytes.size(), 0},
                                                {17, 3 * SpillFile::kPiece}}) {
        std::vector<uint8_t> read(length);
        ASSERT_TRUE(spill.Read(at, read.data(), length)) << at;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin() + at)) << at;
    }
    uint8_t byte = 0;
    // A read that does not fit fails as a whole; it is not shortened to the bytes that are there.
    EXPECT_FALSE(spill.Read(bytes.size(), &byte, 1)) << "past the end";
    EXPECT_FALSE(spill.Read(bytes.size() - 1, &byte, 2)) << "across the end";
}

// With no folder given, Release has nowhere to write and still succeeds, keeping the bytes.
// Held(0) then points at one unbroken run: the comparison walks kPiece + 10 bytes from it, across
// a piece border.
TEST(SpillFile, WithoutAFolderEverythingStaysInMemory) {
    const std::vector<uint8_t> bytes = Pattern(SpillFile::kPiece + 10, 2);
    SpillFile spill;
    spill.Append(bytes.data(), bytes.size());
    ASSERT_TRUE(spill.Release());
    ASSERT_TRUE(spill.IsHeld(0));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), spill.Held(0)));
}

TEST(SpillFile, ATemporaryThatCannotBeMadeOrWrittenIsReported) {
    TempProgramFolder folder;
    fs::create_directories(folder.Path("spill"));
    const std::vector<uint8_t> bytes = Pattern(2 * SpillFile::kPiece + 5, 3);
    struct Case {
        const char* name;
        std::string folder;
        int writes; // allowed before one fails
    };
    // The missing folder comes with a budget of 100 writes, so that its failure is due to the
    // folder and not the hook. The last case lets one write through, so the two pieces and five
    // bytes must need at least a second one to fail.
    for (const Case& c : {Case{"no such folder", folder.WinPath("missing"), 100},
                          Case{"the first write fails", folder.WinPath("spill"), 0},
                          Case{"a later write fails", folder.WinPath("spill"), 1}}) {
        writesAllowed = c.writes;
        SpillFile spill(c.folder, CountedWrite);
        spill.Append(bytes.data(), bytes.size());
        EXPECT_FALSE(spill.Release()) << c.name;
        EXPECT_TRUE(spill.Failed()) << c.name;
        // Failure is permanent: one more byte does not start afresh. Size still grows by it, since
        // it counts what was appended and not what reached the file.
        spill.Append(bytes.data(), 1);
        EXPECT_FALSE(spill.Release()) << c.name << ": failed from then on";
        EXPECT_EQ(spill.Size(), bytes.size() + 1) << c.name;
    }
    // Each spill has been destroyed at the end of its turn, so this also covers what failed ones
    // might leave behind.
    EXPECT_EQ(Entries(folder.Path("spill")), 0u);
}

TEST(SpillFile, ANewFileOrItsBytesAreTheHeadFollowedByTheTails) {
    TempProgramFolder folder;
    fs::create_directories(folder.Path("spill"));
    // All cases write to this one path, so a longer file is followed by shorter ones. The drop
    // from 3 * piece + 6 bytes to 2 * piece + 14 would show any old content left at the end.
    const std::string path = folder.WinPath("spill\\new.bin");
    struct Case {
        size_t head;
        size_t first;
        size_t second; // none: the file of one tail
    };
    const size_t piece = SpillFile::kPiece;
    // The sizes put the joints on, just before and just after piece borders. With piece - 1 and 2
    // * piece + 7, the tail starts one byte before a border and crosses it at once. The row 10, 0,
    // 20 has an empty tail between two filled parts, and the first row must give an empty file.
    const std::vector<Case> cases = {{0, 0, 0},
                                     {100, 0, 0},
                                     {0, 100, 0},
                                     {piece, piece, 0},
                                     {piece - 1, 2 * piece + 7, 0},
                                     {2 * piece + 3, 11, 0},
                                     {10, 0, 20},
                                     {piece - 5, 3, piece + 9},
                                     {7, piece + 1, 2 * piece - 3}};
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.head) + "+" + std::to_string(c.first) + "+" + std::to_string(c.second);
        const std::vector<uint8_t> head = Pattern(c.head, 4);
        const std::vector<uint8_t> first = Pattern(c.first, 5);
        const std::vector<uint8_t> second = Pattern(c.second, 7);
        SpillFile firstSpill(folder.WinPath("spill"));
        firstSpill.Append(first.data(), first.size());
        // Both spills are released before they are joined, so the joining has to cope with bytes
        // already moved to the temporary as well as those still held.
        ASSERT_TRUE(firstSpill.Release());
        SpillFile secondSpill(folder.WinPath("spill"));
        secondSpill.Append(second.data(), second.size());
        ASSERT_TRUE(secondSpill.Release());
        std::vector<uint8_t> expected = head;
        expected.insert(expected.end(), first.begin(), first.end());
        expected.insert(expected.end(), second.begin(), second.end());
        // A second size of zero selects the overloads that take a single spill; otherwise the list
        // of pointers is used, in the order in which the tails are to follow.
        if (c.second == 0) {
            ASSERT_TRUE(WriteNewFile(path, head, firstSpill)) << name;
            EXPECT_EQ(JoinedBytes(head, firstSpill), expected) << name;
        } else {
            ASSERT_TRUE(WriteNewFile(path, head, {&firstSpill, &secondSpill})) << name;
            EXPECT_EQ(JoinedBytes(head, {&firstSpill, &secondSpill}), expected) << name;
        }
        // Read back with a standard stream through the Linux path, so the check does not lean on
        // the code under test. Binary mode keeps the bytes as they are.
        std::ifstream in(folder.Path("spill/new.bin"), std::ios::binary);
        const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(written, expected) << name;
    }
    // A write refused midway fails the file.
    writesAllowed = 1;
    // The tail is empty and only one write is allowed, so the refusal falls among the writes of
    // the head.
    const std::vector<uint8_t> head = Pattern(3 * SpillFile::kPiece, 6);
    EXPECT_FALSE(WriteNewFile(path, head, SpillFile{}, CountedWrite));
}

} // namespace
