/*
 * Moves bytes between memory and one file at explicit offsets, and counts a transfer as done only
 * when all of it went through. A write or truncation first passes the write hook and, once tried,
 * tells the search cache under the file's Linux path that the file changed. ReadAt asks the read
 * hook first. The hooks and the write count are shared by the whole process, while handle, path
 * and key belong to each object.
 */
#include "DataSources/KyIndexFile.h"

#include "DataSources/KySearchCache.h"
#include "platform/win/MappedFileView.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Reads and writes go in pieces a DWORD count can carry.
constexpr size_t kLargestTransfer = 0x40000000;

std::mutex hookLock;
std::shared_ptr<const KyIndexWriteHook> writeHook;
int64_t writeCount = 0;
// Reads are many; without a hook they pass without taking the lock.
std::atomic<bool> readHookSet{false};
std::shared_ptr<const KyIndexReadHook> readHook;

// False when the test hook says this write fails.
bool WriteAllowed() {
    // The hook is copied under the lock but called outside it, so it may itself set or remove
    // hooks, and one replaced meanwhile lives until its call returns.
    std::shared_ptr<const KyIndexWriteHook> hook;
    int64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        if (!writeHook)
            return true;
        hook = writeHook;
        number = ++writeCount;
    }
    if ((*hook)(number))
        return true;
    SetLastError(ERROR_WRITE_FAULT);
    return false;
}

// False when the test hook says this read fails.
bool HookAllowsRead(const std::string& path, int64_t offset) {
    // Relaxed order is enough because the flag only hints: the pointer is read under the lock and
    // tested again, in case the hook was removed in between.
    if (!readHookSet.load(std::memory_order_relaxed))
        return true;
    std::shared_ptr<const KyIndexReadHook> hook;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        hook = readHook;
    }
    if (!hook || (*hook)(path, offset))
        return true;
    SetLastError(ERROR_READ_FAULT);
    return false;
}

} // namespace

void SetIndexWriteHook(KyIndexWriteHook hook) {
    std::lock_guard<std::mutex> guard(hookLock);
    writeCount = 0;
    writeHook = hook ? std::make_shared<const KyIndexWriteHook>(std::move(hook)) : nullptr;
}

void SetIndexReadHook(KyIndexReadHook hook) {
    std::lock_guard<std::mutex> guard(hookLock);
    readHook = hook ? std::make_shared<const KyIndexReadHook>(std::move(hook)) : nullptr;
    readHookSet = readHook != nullptr;
}

KyIndexFile::~KyIndexFile() {
    Close();
}

bool KyIndexFile::Open(const std::string& path, bool writable, bool create) {
    Close();
    const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    path_ = path;
    // Mapped once, for the key and the open: a failure leaves the mapping's own error.
    if (!WinPathToLinux(path, key_)) {
        key_ = path;
        return false;
    }
    // OPEN_ALWAYS keeps the contents of an existing file, which a journal needs: its records must
    // survive the open to be replayed.
    handle_ = CreateLinuxFile(key_, access, create ? OPEN_ALWAYS : OPEN_EXISTING);
    return IsOpen();
}

std::string KyIndexFile::KeyOf(const std::string& path) {
    std::string key;
    return WinPathToLinux(path, key) ? key : path;
}

void KyIndexFile::Close() {
    if (IsOpen())
        CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool KyIndexFile::ReadAllowed(int64_t offset) const {
    return HookAllowsRead(path_, offset);
}

bool KyIndexFile::ReadAt(int64_t offset, void* buffer, size_t count) const {
    if (!HookAllowsRead(path_, offset))
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    // A read of 0x60000000 bytes takes two rounds, 0x40000000 and then 0x20000000 at the advanced
    // offset. A short read, as at the end of the file, fails, and the buffer may already be partly
    // filled.
    while (count > 0) {
        const size_t piece = std::min(count, kLargestTransfer);
        const OVERLAPPED at = AtOffset(offset);
        DWORD read = 0;
        if (!ReadFile(handle_, out, static_cast<DWORD>(piece), &read, &at) || read != piece)
            return false;
        out += piece;
        offset += static_cast<int64_t>(piece);
        count -= piece;
    }
    return true;
}

bool KyIndexFile::Map(MappedFileView& view, uint64_t length) const {
    return view.Map(handle_, length);
}

bool KyIndexFile::WriteAt(int64_t offset, const void* buffer, size_t count) {
    // A refused write returns before the cache is told, since the file was not touched; it still
    // uses up a number.
    if (!WriteAllowed())
        return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    bool written = true;
    while (count > 0 && written) {
        const size_t piece = std::min(count, kLargestTransfer);
        const OVERLAPPED at = AtOffset(offset);
        DWORD wrote = 0;
        written = WriteFile(handle_, in, static_cast<DWORD>(piece), &wrote, &at) && wrote == piece;
        in += piece;
        offset += static_cast<int64_t>(piece);
        count -= piece;
    }
    // Even a write that failed may have changed some bytes.
    KySearchCache::Changed(key_);
    return written;
}

bool KyIndexFile::Size(int64_t& size) const {
    return GetFileSizeEx(handle_, &size) != FALSE;
}

bool KyIndexFile::Describe(BY_HANDLE_FILE_INFORMATION& information) const {
    return GetFileInformationByHandle(handle_, &information) != FALSE;
}

bool KyIndexFile::Truncate(int64_t size) {
    if (!WriteAllowed())
        return false;
    // SetEndOfFile cuts at the handle's file pointer, so the pointer has to be moved first.
    const bool cut = SetFilePointerEx(handle_, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle_);
    KySearchCache::Changed(key_);
    return cut;
}

bool KyIndexFile::Sync() {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz runs throw their files away: a flush per session would bound them to a few dozen
    // inputs a second.
    return IsOpen();
#else
    return FlushFileBuffers(handle_) != FALSE;
#endif
}

KyFileLock KyIndexFile::TryLock() {
    // The locked range starts at 0 and has the greatest length, so it also covers an empty file
    // and whatever is appended later, as happens to a journal during its session.
    const OVERLAPPED wholeFile = AtOffset(0);
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &wholeFile))
        return KyFileLock::Taken;
    // Only a lock violation means another holder, which the journal waits out with retries; other
    // errors end its attempt at once.
    return GetLastError() == ERROR_LOCK_VIOLATION ? KyFileLock::HeldElsewhere : KyFileLock::Failed;
}
