// One file of an index block or of its journal, read and written whole at 64-bit positions.
// Every write of these files passes one process-wide count, so a test can fail the server or
// stop it dead at any chosen write; every read passes a hook that can fail it.
#pragma once

#include "platform/win/WinFileTime.h"
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Called before each write of an index file (block files and journals, truncations too) with
// the write's number, counted from 1 since the hook was set; false makes that write fail.
// An empty hook removes it.
using KyIndexWriteHook = std::function<bool(int64_t writeNumber)>;
void SetIndexWriteHook(KyIndexWriteHook hook);

// Called before each read of an index file with the file's path and the read's offset; false
// makes that read fail. An empty hook removes it.
using KyIndexReadHook = std::function<bool(const std::string& path, int64_t offset)>;
void SetIndexReadHook(KyIndexReadHook hook);

class MappedFileView;

// What an attempt to lock a file found.
enum class KyFileLock { Taken, HeldElsewhere, Failed };

class KyIndexFile {
public:
    KyIndexFile() = default;
    ~KyIndexFile();
    KyIndexFile(const KyIndexFile&) = delete;
    KyIndexFile& operator=(const KyIndexFile&) = delete;

    // A Windows-form path. Without create the file must exist; with it a missing one is made.
    bool Open(const std::string& path, bool writable, bool create);
    void Close();
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    const std::string& Path() const { return path_; }
    // The file's Linux path, which tells files apart whatever form their path was given in.
    const std::string& Key() const { return key_; }
    // The Key() of a file opened at the path.
    static std::string KeyOf(const std::string& path);

    // Whether the read hook lets a read at the offset pass; for reads through a mapping.
    bool ReadAllowed(int64_t offset) const;
    // True only when every byte was moved.
    bool ReadAt(int64_t offset, void* buffer, size_t count) const;
    bool WriteAt(int64_t offset, const void* buffer, size_t count);
    // Maps the file's first `length` bytes read-only into the view.
    bool Map(MappedFileView& view, uint64_t length) const;
    bool Size(int64_t& size) const;
    // The file's size, times and identity as they are now.
    bool Describe(BY_HANDLE_FILE_INFORMATION& information) const;
    bool Truncate(int64_t size);
    bool Sync();
    // An exclusive lock of the whole file, taken at once or not at all. It keeps out every other
    // handle on the file, of this process or another, until this one is closed or its process
    // ends.
    KyFileLock TryLock();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string path_;
    std::string key_;
};
