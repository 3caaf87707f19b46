// Arbitrary bytes as a chunk file: opening, reading every record found by walking the lengths,
// reading links and scanning chains from each record never crash, never loop, allocate no more
// than the file holds and change no byte; marking records deleted keeps the file's length.
#include "kernel/KyRecBlock.h"
#include "kernel/TChunk.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kMostScans = 64;

// One private folder per fuzzing process, removed when it ends.
class FuzzFolder {
public:
    FuzzFolder() {
        std::string pattern = "/tmp/kestro-chunk-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        std::string winRoot;
        if (!LinuxPathToWin(root_, winRoot))
            std::abort();
        winChunk_ = winRoot + "\\Stor_1.CNK";
        SetPlatformLogTarget([](const std::string&) {});
    }
    ~FuzzFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    std::string Chunk() const { return root_ + "/Stor_1.CNK"; }
    const std::string& WinChunk() const { return winChunk_; }

private:
    std::string root_;
    std::string winChunk_;
};

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckScan(TChunk& chunk, uint32_t offset, size_t most) {
    KyRecBlock block;
    const int status = chunk.ScanChain(offset, 0, 0, 0, "", &block, SCAN_COLLECT);
    if (status != 1 && status != CHUNK_CHAIN_GOES_ON && status != CHUNK_ERR_READ)
        std::abort();
    if (static_cast<size_t>(block.Count()) > most)
        std::abort();
    uint16_t nextChunk = 0;
    uint32_t nextOffset = 0;
    if (status == CHUNK_CHAIN_GOES_ON &&
        (!chunk.ReadLink(chunk.LastOffset, nextChunk, nextOffset) || nextChunk <= chunk.Id))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzFolder folder;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(folder.Chunk(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            std::abort();
    }
    TChunk chunk(folder.WinChunk(), false);
    if (!chunk.Open()) {
        if (FileBytes(folder.Chunk()) != bytes)
            std::abort();
        return 0;
    }
    const size_t most = size / CHUNK_RECORD_HEADER_SIZE;
    uint32_t offset = CHUNK_HEADER_SIZE;
    for (int scans = 0; scans < kMostScans; ++scans) {
        TRecordHeader header;
        std::string text;
        std::string record;
        if (!chunk.ReadRecord(offset, header, text, record, true))
            break;
        if (text.size() > size || record.size() > size)
            std::abort();
        CheckScan(chunk, offset, most);
        offset += CHUNK_RECORD_HEADER_SIZE + header.TextLength + header.DataLength;
    }
    CheckScan(chunk, static_cast<uint32_t>(size > 8 ? size - 8 : 0), most);
    if (FileBytes(folder.Chunk()) != bytes)
        std::abort();
    chunk.ScanChain(CHUNK_HEADER_SIZE, 0, 0, 0, "", nullptr, SCAN_MARK_DELETED);
    if (FileBytes(folder.Chunk()).size() != size)
        std::abort();
    return 0;
}
