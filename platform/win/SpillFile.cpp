#include "platform/win/SpillFile.h"

#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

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
    if (folder_.empty() || held_.size() < releaseSize)
        return true;
    if (file_ == INVALID_HANDLE_VALUE) {
        const std::string path = folder_ + "\\spill." + RandomFileSuffix();
        file_ = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
        if (file_ == INVALID_HANDLE_VALUE || !DeleteFileA(path)) {
            failed_ = true;
            return false;
        }
    }
    for (size_t at = 0; at < held_.size();) {
        const auto piece = static_cast<DWORD>(std::min(kPiece, held_.size() - at));
        const OVERLAPPED offset = AtOffset(static_cast<int64_t>(spilled_ + at));
        DWORD wrote = 0;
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
    if (at > Size() || length > Size() - at)
        return false;
    auto* out = static_cast<uint8_t*>(bytes);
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

std::vector<uint8_t> JoinedBytes(std::vector<uint8_t> head, const SpillFile& tail) {
    const size_t length = head.size();
    head.resize(length + static_cast<size_t>(tail.Size()));
    if (!tail.Read(0, head.data() + length, head.size() - length))
        head.resize(length);
    return head;
}

bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& head, const SpillFile& tail,
                  bool (*allowed)()) {
    const HANDLE file =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const uint64_t size = head.size() + tail.Size();
    std::vector<uint8_t> piece;
    bool written = true;
    for (uint64_t at = 0; at < size && written; at += SpillFile::kPiece) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(SpillFile::kPiece, size - at)));
        const size_t fromHead = at < head.size() ? std::min(piece.size(), head.size() - at) : 0;
        std::copy_n(head.data() + std::min<uint64_t>(at, head.size()), fromHead, piece.data());
        written =
            fromHead == piece.size() || tail.Read(at + fromHead - head.size(),
                                                  piece.data() + fromHead, piece.size() - fromHead);
        const OVERLAPPED offset = AtOffset(static_cast<int64_t>(at));
        DWORD wrote = 0;
        written =
            written && (!allowed || allowed()) &&
            WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &wrote, &offset) &&
            wrote == piece.size();
    }
    written = written && FlushFileBuffers(file);
    CloseHandle(file);
    return written;
}
