// One file of an index block or of its journal, read and written whole at 64-bit positions.
// Every write of these files passes one process-wide count, so a test can fail the server or
// stop it dead at any chosen write.
#pragma once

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

    // True only when every byte was moved.
    bool ReadAt(int64_t offset, void* buffer, size_t count) const;
    bool WriteAt(int64_t offset, const void* buffer, size_t count);
    bool Size(int64_t& size) const;
    bool Truncate(int64_t size);
    bool Sync();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string path_;
};
