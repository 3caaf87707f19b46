// Bytes a writer appends one after another and reads back later, held in memory up to a piece
// and beyond it in a temporary file of a given folder. The temporary has no name from the
// moment it is made, so nothing of it outlives its writer, whether it ends or is killed.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class SpillFile {
public:
    // The size of WriteNewFile's writes, and what a Release moves to the file at least.
    static constexpr size_t kPiece = 0x200000;
    // Tests lower what a Release moves at least, to spill small files; 0 restores the piece.
    static void SetReleaseSize(size_t size);

    // Without a folder everything stays in memory. allowed, when given, is asked before each
    // write to the file: false fails it.
    explicit SpillFile(std::string folder = "", bool (*allowed)() = nullptr);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    void Append(const void* bytes, size_t length);
    // Moves what is held to the file once it is a piece or more. False when the file cannot
    // be made or written; Failed() from then on, and what is held stays held.
    bool Release();
    bool Failed() const { return failed_; }
    uint64_t Size() const { return spilled_ + held_.size(); }
    // The bytes from `at` to the end, while none of them has been released.
    const uint8_t* Held(uint64_t at) const { return held_.data() + (at - spilled_); }
    bool IsHeld(uint64_t at) const { return at >= spilled_ && at <= Size(); }
    // Length bytes from `at`, from the file or from memory. False when they lie past the end
    // or the file cannot be read.
    bool Read(uint64_t at, void* bytes, size_t length) const;

private:
    std::string folder_;
    bool (*allowed_)();
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool failed_ = false;
    uint64_t spilled_ = 0;
    std::vector<uint8_t> held_;
};

// Head followed by the tails in memory; head alone when a tail cannot be read.
std::vector<uint8_t> JoinedBytes(std::vector<uint8_t> head,
                                 std::initializer_list<const SpillFile*> tails);
inline std::vector<uint8_t> JoinedBytes(std::vector<uint8_t> head, const SpillFile& tail) {
    return JoinedBytes(std::move(head), {&tail});
}

// Makes the file anew from head followed by the tails and flushes it to disk. Writes of 2 MiB
// at 2 MiB offsets let the page cache keep it in huge pages, so that a reader's mapping needs
// one translation per 2 MiB. allowed, when given, is asked before each write: false stops the
// writing there.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& head,
                  std::initializer_list<const SpillFile*> tails, bool (*allowed)() = nullptr);
inline bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& head,
                         const SpillFile& tail, bool (*allowed)() = nullptr) {
    return WriteNewFile(path, head, {&tail}, allowed);
}
