/*
 * Exercises Windows-style file calls on real files in a temporary folder: opening, positioned
 * reads and writes, truncation, whole-file locks and replacing moves. The calls take Windows
 * paths, while the folder helper prepares files and reads results by name, apart from the handles
 * under test. Where a reason for failure matters, GetLastError is asked directly after the failed
 * call, before another can change it.
 */
#include "platform/win/WinFileIO.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

TEST(WinFileIO, CreateWriteReadAtPositions) {
    TempProgramFolder folder;
    const std::string path = folder.WinPath("data.bin");
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file exists from the first call on, so CREATE_NEW must refuse it, even for reading only.
    EXPECT_EQ(CreateFileA(path, GENERIC_READ, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "HZ", 2, &done));
    // The offset is 5368709120, or 1 in the high 32 bits and 1073741824 in the low ones. If the
    // high half were lost, the size below would be 1073741827.
    const OVERLAPPED far = AtOffset(5LL << 30); // past 4 GB: a sparse file
    ASSERT_TRUE(WriteFile(file, "end", 3, &done, &far));
    int64_t size = 0;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size, (5LL << 30) + 3);
    char buffer[8] = {};
    ASSERT_TRUE(ReadFile(file, buffer, 8, &done, &far));
    EXPECT_EQ(done, 3u) << "a read at the end is short, not a failure";
    EXPECT_EQ(std::string(buffer, 3), "end");
    int64_t position = -1;
    // A move by 0 from the current position changes nothing and just reports it. The 2 comes from
    // the plain write of "HZ".
    ASSERT_TRUE(SetFilePointerEx(file, 0, &position, FILE_CURRENT));
    EXPECT_EQ(position, 2) << "positioned writes leave the file position alone";
    // SetEndOfFile cuts at the current position, so the move to 1 has to come first. The new
    // position may be left out by passing null.
    ASSERT_TRUE(SetFilePointerEx(file, 1, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size, 1);
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(WinFileIO, OpensOnlyRegularFiles) {
    TempProgramFolder folder;
    struct Case {
        const char* name;
        std::string path;
        DWORD creation;
        DWORD error;
    };
    folder.MakeDir("dir");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a blocking
    // open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0644), 0);
    // CREATE_ALWAYS makes a file but not the folder above it. A missing folder on a known drive
    // reports ERROR_FILE_NOT_FOUND; ERROR_PATH_NOT_FOUND is expected for the unknown drive.
    const Case cases[] = {
        {"missing", folder.WinPath("none.bin"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", folder.WinPath("no\\x.bin"), CREATE_ALWAYS, ERROR_FILE_NOT_FOUND},
        {"a folder", folder.WinPath("dir"), OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a FIFO never blocks", folder.WinPath("pipe"), OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"unknown drive", "Q:\\x.bin", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateFileA(c.path, GENERIC_READ, 0, c.creation), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    folder.WriteFile("old.bin", "old content");
    HANDLE file = CreateFileA(folder.WinPath("old.bin"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(folder.ReadFile("old.bin"), "") << "CREATE_ALWAYS truncates";
}

// Locks on two handles of one file exclude each other, even within one process.
TEST(WinFileIO, WholeFileLocksKeepOutOtherHandles) {
    TempProgramFolder folder;
    folder.WriteFile("index", "HZ");
    const std::string path = folder.WinPath("index");
    HANDLE first = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    HANDLE second = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    const OVERLAPPED start = AtOffset(0);
    // LOCKFILE_FAIL_IMMEDIATELY matters: without it the attempt would wait for a lock that this
    // same thread holds, and never return.
    const auto tryLock = [&start](HANDLE file) {
        return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                          MAXDWORD, &start);
    };
    ASSERT_TRUE(LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &start));
    EXPECT_FALSE(tryLock(second)) << "held through the first handle";
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    ASSERT_TRUE(UnlockFileEx(first, 0, MAXDWORD, MAXDWORD, &start));
    EXPECT_TRUE(tryLock(second)) << "free once unlocked";
    // The roles are swapped now: the second handle holds the lock and is never unlocked, so
    // closing it is what frees the file.
    EXPECT_FALSE(tryLock(first));
    CloseHandle(second);
    EXPECT_TRUE(tryLock(first)) << "free once its handle is closed";
    UnlockFileEx(first, 0, MAXDWORD, MAXDWORD, &start);

    struct Refusal {
        const char* name;
        DWORD flags;
        DWORD bytesLow;
        int64_t offset;
    };
    // Each row departs in one point from the accepted form, which is exclusive, of full length and
    // from offset 0. The first handle holds no lock by now, so a refusal is due to the arguments
    // and not to a conflict.
    const Refusal refusals[] = {
        {"a shared lock", 0, MAXDWORD, 0},
        {"a range", LOCKFILE_EXCLUSIVE_LOCK, 10, 0},
        {"from an offset", LOCKFILE_EXCLUSIVE_LOCK, MAXDWORD, 2},
    };
    for (const Refusal& r : refusals) {
        const OVERLAPPED at = AtOffset(r.offset);
        EXPECT_FALSE(LockFileEx(first, r.flags, 0, r.bytesLow, MAXDWORD, &at)) << r.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << r.name;
    }
    EXPECT_FALSE(
        LockFileEx(INVALID_HANDLE_VALUE, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &start));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(first);
}

TEST(WinFileIO, MoveFileExReplacesInOneStep) {
    TempProgramFolder folder;
    folder.WriteFile("keys.new", "new");
    folder.WriteFile("keys", "old");
    ASSERT_TRUE(MoveFileExA(folder.WinPath("keys.new"), folder.WinPath("keys"),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(folder.ReadFile("keys"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder.Path("keys.new")));
    // The first move used up the source, so repeating it finds nothing to move.
    EXPECT_FALSE(
        MoveFileExA(folder.WinPath("keys.new"), folder.WinPath("keys"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    folder.WriteFile("other", "x");
    EXPECT_FALSE(MoveFileExA(folder.WinPath("other"), folder.WinPath("keys"), 0))
        << "only replacing moves are offered";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Neither of the two refused moves has touched the target.
    EXPECT_EQ(folder.ReadFile("keys"), "new");
}

} // namespace
