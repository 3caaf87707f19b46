// Arbitrary bytes as the chunks of an index block whose pages name them: following chains and
// continuations, reading words and ids, splitting a chain and adding ids never crash, never
// loop and allocate no more than the files hold.
//
// The chunk file is the block header and the input, cut to whole chunks; inputs whose first
// byte is even insert words after the lookups. Every entry of the
// first-level page of A names one of the chunks, its entry P a second page whose entries do
// the same, and the blank of B the first chunk.
#include "fuzz/FuzzIndexBlock.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"

#include <chrono>
#include <string>

namespace {

constexpr size_t kChunk = 40;
constexpr size_t kPage = 1024;
constexpr size_t kSecondPage = 262208;

void PutEntry(std::string& index, size_t page, size_t entry, int64_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(index.data() + page + 4 * entry),
            static_cast<uint32_t>(value));
}

class FuzzChunks : private FuzzIndexBlock {
public:
    FuzzChunks() : FuzzIndexBlock("chunk-fuzz") {
        DropPlatformLog();
        header_.assign(64, '\0');
        header_.replace(0, 9, "++    V.4");
        params_.IndexCacheSize = 64 + 1024;
        params_.MaxChunkCacheSize = 64 + 40 * 4;
        params_.MAX_CIRCUIT_LEN = 2;
        index_ = header_ + std::string(kSecondPage + kPage - 64, '\0');
        PutEntry(index_, 64 + kPage * 'B', ' ', 64);
        // Lookups follow chains named from hundreds of entries: read from the file one chunk
        // at a time, they would cost a read each. Searchers keep both files in the search
        // cache instead, as they do a settled block, from the first look on; every change an
        // input makes drops what was kept.
        searchParams_ = params_;
        searchParams_.MaxChunkCacheSize = 1 << 20;
        KySearchCacheTimes times;
        times.Settled = std::chrono::milliseconds(0);
        SetSearchCacheTimes(times);
    }

    void Run(const uint8_t* data, size_t size) {
        const size_t chunks = size / kChunk;
        if (chunks == 0)
            return;
        // Every entry that names a chunk is set again: the page file is made once.
        std::string& index = index_;
        const size_t pageA = 64 + kPage * 'A';
        for (size_t entry = 1; entry < 256; ++entry) {
            PutEntry(index, pageA, entry, 64 + kChunk * (entry % chunks));
            PutEntry(index, kSecondPage, entry, 64 + kChunk * ((entry * 7) % chunks));
        }
        PutEntry(index, pageA, 'P', -static_cast<int64_t>(kSecondPage));
        chunks_.assign(header_).append(reinterpret_cast<const char*>(data), chunks * kChunk);
        PutBlockFiles(index, chunks_);

        // The tags of the first chunk, whole and with RID 0, so that some entries match.
        const uint16_t tag = GetLE16(data + 8);
        const uint16_t anyRecord = tag & 0xFF00;
        {
            KyIndexBlock reader(searchParams_, log_);
            if (reader.OpenBlock(path_, false) == 1) {
                KyIdCollector& ids = ids_;
                ids.Clear();
                for (const char* word : {"A", "AA", "AB", "AP", "APQ", "AZ", "B"}) {
                    words_.Find(reader, tag, word, false, ids);
                    words_.Find(reader, anyRecord, word, true, ids);
                }
                reader.CloseBlock();
            }
        }
        // Every other input only reads.
        if (data[0] & 1)
            return;
        KyIndexBlock writer(params_, log_);
        if (writer.OpenBlock(path_, true) == 1) {
            for (const char* word : {"AA", "AQ", "APX", "APQ", "B", "AB"})
                words_.AddWord(writer, tag, word, 7);
            writer.CloseBlock();
            BlockFilesWritten();
        }
    }

private:
    KyIndexParams searchParams_;
    std::string header_;
    std::string index_;
    std::string chunks_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzChunks fuzz;
    fuzz.Run(data, size);
    return 0;
}
