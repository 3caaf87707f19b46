// Arbitrary bytes as a chunk file: opening, reading every record found by walking the lengths,
// reading links and scanning chains from each record never crash, never loop, allocate no more
// than the file holds and change no byte; marking records deleted keeps the file's length.
#include "fuzz/FuzzFolder.h"
#include "kernel/KyRecBlock.h"
#include "kernel/TChunk.h"
#include "platform/win/MessageSink.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int kMostScans = 64;
constexpr TRecordPlace kEveryRecord[] = {{}};

void CheckScan(TChunk& chunk, uint32_t offset, size_t most) {
    KyRecBlock block;
    const int status = chunk.ScanChain(offset, kEveryRecord, "", &block, SCAN_COLLECT);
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
    static const FuzzFolder folder("chunk-fuzz");
    SetPlatformLogTarget([](const std::string&) {});
    const std::string path = folder.Path("Stor_1.CNK");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    PutFile(path, bytes);
    TChunk chunk(folder.WinPath("Stor_1.CNK"), false);
    if (!chunk.Open()) {
        if (FileBytes(path) != bytes)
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
    if (FileBytes(path) != bytes)
        std::abort();
    chunk.ScanChain(CHUNK_HEADER_SIZE, kEveryRecord, "", nullptr, SCAN_MARK_DELETED);
    if (FileBytes(path).size() != size)
        std::abort();
    return 0;
}
