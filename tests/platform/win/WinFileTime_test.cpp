// A file's times set through its handle: the last-write and access times read back as they
// were set, a time not given is left as it is, and the time of the last change cannot be set.
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFileTime.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t kFileTime2000 = 125911584000000000; // 2000-01-01 00:00:00 UTC
constexpr int64_t kFileTime1960 = 113288832000000000; // before the Unix epoch

// Splits a tick count into the two 32-bit halves of a FILETIME, the reverse of FileTimeTicks. The
// cast to unsigned comes first so the shift brings in zero bits.
FILETIME At(int64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return time;
}

TEST(WinFileTime, SetFileTimeSetsTheTimesGiven) {
    TempProgramFolder folder;
    const std::string path = folder.WinPath("timed.bin");
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct Case {
        std::string name;
        const int64_t* access; // null: not given
        const int64_t* write;
        int64_t accessAfter;
        int64_t writeAfter;
    };
    // A tick is 100 ns, so 1234567 ticks are 0.1234567 s and 89 ticks are 8.9 microseconds. A time
    // kept only to whole microseconds would not read back equal.
    const int64_t written = kFileTime2000 + 1234567;
    const int64_t accessed = kFileTime2000 + 89;
    // Lies before 1970, so its Unix time is negative and the conversion has to hold below zero
    // too.
    const int64_t early = kFileTime1960 + 4321;
    // The cases run in order on one open file, and each starts from the times the one before left.
    // In the second, only the write time is given, so the access time must still be that of the
    // first.
    const std::vector<Case> cases = {
        {"both", &accessed, &written, accessed, written},
        {"the write time alone", nullptr, &early, accessed, early},
        {"the access time alone", &written, nullptr, written, early},
        {"neither", nullptr, nullptr, written, early},
    };
    for (const Case& c : cases) {
        const FILETIME access = c.access ? At(*c.access) : FILETIME{};
        const FILETIME write = c.write ? At(*c.write) : FILETIME{};
        ASSERT_TRUE(
            SetFileTime(file, nullptr, c.access ? &access : nullptr, c.write ? &write : nullptr))
            << c.name;
        FILETIME readAccess;
        FILETIME readWrite;
        ASSERT_TRUE(GetFileTime(file, nullptr, &readAccess, &readWrite)) << c.name;
        EXPECT_EQ(FileTimeTicks(readAccess), c.accessAfter) << c.name;
        EXPECT_EQ(FileTimeTicks(readWrite), c.writeAfter) << c.name;
    }
    const FILETIME creation = At(kFileTime2000);
    // Clearing the last error first shows that the code read below was set by the failing call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetFileTime(file, &creation, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(file));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetFileTime(INVALID_HANDLE_VALUE, nullptr, nullptr, &creation));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
