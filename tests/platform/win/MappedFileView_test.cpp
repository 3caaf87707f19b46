// A read-only view of a real file: its bytes read back, and a file cut under the view makes a
// guarded read fail instead of ending the process, on any thread, nested or not.
#include "platform/win/MappedFileView.h"
#include "platform/win/WinFileIO.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kPage = 4096;
constexpr size_t kLength = 64 * kPage;

class MappedFileViewTest : public testing::Test {
protected:
    void SetUp() override {
        std::string bytes(kLength, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + i / kPage);
        folder.WriteFile("data.bin", bytes);
        file =
            CreateFileA(folder.WinPath("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(view.Map(file, kLength));
    }
    void TearDown() override {
        view.Unmap();
        CloseHandle(file);
    }
    static uint8_t Expected(size_t at) { return static_cast<uint8_t>(at * 7 + at / kPage); }
    // The sum of the bytes [from, to) read through the view, or false when a read faulted.
    bool Sum(size_t from, size_t to, uint64_t& sum) const {
        sum = 0;
        const volatile uint8_t* bytes = view.Bytes();
        return view.Read([&] {
            for (size_t at = from; at < to; ++at)
                sum += bytes[at];
        });
    }
    void Cut(size_t length) const { fs::resize_file(folder.Path("data.bin"), length); }

    TempProgramFolder folder;
    HANDLE file = INVALID_HANDLE_VALUE;
    MappedFileView view;
};

TEST_F(MappedFileViewTest, ReadsTheFilesBytes) {
    ASSERT_TRUE(view.IsMapped());
    EXPECT_EQ(view.Length(), kLength);
    bool same = true;
    EXPECT_TRUE(view.Read([&] {
        for (size_t at = 0; at < kLength; ++at)
            same = same && view.Bytes()[at] == Expected(at);
    }));
    EXPECT_TRUE(same);
    view.Unmap();
    EXPECT_FALSE(view.IsMapped());
}

TEST_F(MappedFileViewTest, RefusesWhatCannotBeMapped) {
    MappedFileView other;
    EXPECT_FALSE(other.Map(INVALID_HANDLE_VALUE, kLength));
    EXPECT_FALSE(other.Map(file, 0));
    EXPECT_FALSE(other.IsMapped());
}

// Reads below the cut still answer; reads past it fail, again and again, and the view
// answers as before once the file is long again.
TEST_F(MappedFileViewTest, AFileCutUnderTheViewFailsTheReadsPastTheCut) {
    uint64_t sum = 0;
    ASSERT_TRUE(Sum(0, kLength, sum));
    Cut(10 * kPage + 100);
    struct Case {
        const char* name;
        size_t from;
        size_t to;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"below the cut", 0, 10 * kPage, true},
        {"the cut's own page", 10 * kPage, 11 * kPage, true},
        {"past the cut", 11 * kPage, 12 * kPage, false},
        {"across the cut", 5 * kPage, 40 * kPage, false},
        {"the last page", kLength - 1, kLength, false},
        {"below the cut again", 0, kPage, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sum(c.from, c.to, sum), c.reads) << c.name;
    Cut(0);
    EXPECT_FALSE(Sum(0, 1, sum)) << "cut to nothing";
    Cut(kLength);
    EXPECT_TRUE(Sum(0, kLength, sum)) << "long again: the bytes are zeros now";
    EXPECT_EQ(sum, 0u);
}

// Filling the page tables reads the whole view; over a file cut under it the fill fails
// instead of ending the process, and reads below the cut still answer.
TEST_F(MappedFileViewTest, PopulatingACutFileFailsWithoutAFault) {
    EXPECT_TRUE(view.Populate());
    uint64_t sum = 0;
    ASSERT_TRUE(Sum(0, kLength, sum));
    Cut(10 * kPage + 100);
    EXPECT_FALSE(view.Populate());
    EXPECT_TRUE(Sum(0, 10 * kPage, sum));
    EXPECT_FALSE(Sum(11 * kPage, 12 * kPage, sum));
    EXPECT_FALSE(MappedFileView().Populate()) << "nothing mapped";
}

// A fault in an inner read fails that read alone; the outer one goes on.
TEST_F(MappedFileViewTest, GuardedReadsNest) {
    Cut(kPage);
    uint64_t sum = 0;
    bool innerRead = true;
    const bool outerRead = view.Read([&] {
        innerRead = Sum(2 * kPage, 3 * kPage, sum);
        sum = view.Bytes()[10];
    });
    EXPECT_TRUE(outerRead);
    EXPECT_FALSE(innerRead);
    EXPECT_EQ(sum, Expected(10));
    EXPECT_FALSE(view.Read([&] {
        Sum(0, 10, sum);
        sum = view.Bytes()[5 * kPage];
    }));
}

// Many threads read a cut file at once: each gets its own failures, none ends the process.
TEST_F(MappedFileViewTest, ThreadsReadACutFileAtOnce) {
    Cut(8 * kPage);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                uint64_t sum = 0;
                const size_t page = static_cast<size_t>(t + round) % 64;
                const bool read = Sum(page * kPage, page * kPage + 16, sum);
                wrong += read != (page < 8);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A fault outside every guarded read is not hidden: the process ends (by the signal, or by the
// sanitizer's report of it).
TEST_F(MappedFileViewTest, AFaultOutsideAGuardedReadStillEndsTheProcess) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    Cut(kPage);
    const volatile uint8_t* bytes = view.Bytes();
    EXPECT_DEATH((void)bytes[3 * kPage], "");
}

} // namespace
