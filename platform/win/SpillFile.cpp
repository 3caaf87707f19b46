/*
 * Keeps appended bytes in two parts: the first spilled_ bytes sit in a nameless temporary file and
 * the rest in held_, so a position below spilled_ is read from the file and a later one from
 * memory. Append touches memory only; Release is the step that moves held_ over, so a writer calls
 * it between appends. JoinedBytes and WriteNewFile lay a head and several such stores end to end
 * and copy the result out through ReadJoined.
 */
#include "platform/win/SpillFile.h"

#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Shared by all SpillFile objects of the process, and atomic because one thread may set it while
// another is in Release.
std::atomic<size_t> releaseSize{SpillFile::kPiece};

} // namespace

void SpillFile::SetReleaseSize(size_t size) {
    releaseSize = size == 0 ? kPiece : size;
}

SpillFile::SpillFile(std::string folder, bool (*allowed)())
    : folder_(std::move(folder)), allowed_(allowed) {}

SpillFile::~SpillFile() {
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

void SpillFile::Append(const void* bytes, size_t length) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    held_.insert(held_.end(), from, from + length);
}

bool SpillFile::Release() {
    if (failed_)
        return false;
    // Staying below the threshold is success, not failure. Once it is reached, everything held
    // moves, not just one piece.
    if (folder_.empty() || held_.size() < releaseSize)
        return true;
    if (file_ == INVALID_HANDLE_VALUE) {
        const std::string path = folder_ + "\\spill." + RandomFileSuffix();
        file_ = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
        // The name goes at once while the open handle keeps the content usable, so closing the
        // handle is all the cleanup there is.
        if (file_ == INVALID_HANDLE_VALUE || !DeleteFileA(path)) {
            failed_ = true;
            return false;
        }
    }
    for (size_t at = 0; at < held_.size();) {
        const auto piece = static_cast<DWORD>(std::min(kPiece, held_.size() - at));
        const OVERLAPPED offset = AtOffset(static_cast<int64_t>(spilled_ + at));
        DWORD wrote = 0;
        // A write of 0 bytes counts as a failure, as the loop would otherwise never advance.
        // spilled_ and held_ are still unchanged here, so Read keeps serving these bytes from
        // memory.
        if ((allowed_ && !allowed_()) ||
            !WriteFile(file_, held_.data() + at, piece, &wrote, &offset) || wrote == 0) {
            failed_ = true;
            return false;
        }
        at += wrote;
    }
    spilled_ += held_.size();
    held_.clear();
    return true;
}

bool SpillFile::Read(uint64_t at, void* bytes, size_t length) const {
    // Written as a subtraction because at + length could overflow.
    if (at > Size() || length > Size() - at)
        return false;
    auto* out = static_cast<uint8_t*>(bytes);
    // With 100 bytes spilled and 30 held, reading 20 from 90 takes 10 from the file, then 10 from
    // the start of held_.
    while (length > 0 && at < spilled_) {
        const auto piece = static_cast<DWORD>(std::min<uint64_t>({length, spilled_ - at, kPiece}));
        const OVERLAPPED offset = AtOffset(static_cast<int64_t>(at));
        DWORD read = 0;
        if (!ReadFile(file_, out, piece, &read, &offset) || read == 0)
            return false;
        out += read;
        at += read;
        length -= read;
    }
    if (length > 0)
        std::memcpy(out, Held(at), length);
    return true;
}

namespace {

// Length bytes from `at` of head and tails taken one after another.
bool ReadJoined(const std::vector<uint8_t>& head, std::initializer_list<const SpillFile*> tails,
                uint64_t at, uint8_t* out, size_t length) {
    if (at < head.size()) {
        const size_t fromHead = static_cast<size_t>(std::min<uint64_t>(length, head.size() - at));
        std::copy_n(head.data() + at, fromHead, out);
        out += fromHead;
        length -= fromHead;
        at = head.size();
    }
    // start is the joined position where the current tail begins. With a head of 10 and tails of 5
    // and 8, reading 6 from 12 takes 3 bytes at offset 2 of the first tail and 3 at offset 0 of
    // the second.
    uint64_t start = head.size();
    for (const SpillFile* tail : tails) {
        if (length == 0)
            break;
        const uint64_t end = start + tail->Size();
        if (at < end) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, end - at));
            if (!tail->Read(at - start, out, piece))
                return false;
            out += piece;
            length -= piece;
            at += piece;
        }
        start = end;
    }
    return length == 0;
}

uint64_t JoinedSize(const std::vector<uint8_t>& head,
                    std::initializer_list<const SpillFile*> tails) {
    uint64_t size = head.size();
    for (const SpillFile* tail : tails)
        size += tail->Size();
    return size;
}

} // namespace

std::vector<uint8_t> JoinedBytes(std::vector<uint8_t> head,
                                 std::initializer_list<const SpillFile*> tails) {
    const size_t length = head.size();
    std::vector<uint8_t> joined(static_cast<size_t>(JoinedSize(head, tails)));
    if (!ReadJoined(head, tails, 0, joined.data(), joined.size())) {
        head.resize(length);
        return head;
    }
    return joined;
}

bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& head,
                  std::initializer_list<const SpillFile*> tails, bool (*allowed)()) {
    const HANDLE file =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const uint64_t size = JoinedSize(head, tails);
    std::vector<uint8_t> piece;
    bool written = true;
    // 5 MiB goes out as 2, 2 and 1 MiB at offsets 0, 2 and 4 MiB. A short write ends the loop as a
    // failure, because the next offset assumes a full piece.
    for (uint64_t at = 0; at < size && written; at += SpillFile::kPiece) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(SpillFile::kPiece, size - at)));
        const OVERLAPPED offset = AtOffset(static_cast<int64_t>(at));
        DWORD wrote = 0;
        written =
            ReadJoined(head, tails, at, piece.data(), piece.size()) && (!allowed || allowed()) &&
            WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &wrote, &offset) &&
            wrote == piece.size();
    }
    written = written && FlushFileBuffers(file);
    CloseHandle(file);
    return written;
}
