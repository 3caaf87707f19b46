// Arbitrary bytes laid over an index block's page file, or over its chunk file, beside a sound
// partner: opening the block, looking words and prefixes up and inserting words never crash,
// never loop and allocate no more than the files hold.
//
// The input: a byte of choices (bit 0: the chunk file takes the bytes, else the page file;
// bit 1: the file ends where the bytes end; bit 2: insert after the lookups), the offset where
// the bytes go (32 bits, taken modulo the file's size plus one), then the bytes.
#include "fuzz/FuzzIndexBlock.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint16_t kTag = 1 * 256 + 1;

const std::vector<std::string>& IndexedWords() {
    static const std::vector<std::string> words = {
        "A",   "AB",  "ABC", "ABD", "ABE", "ABF", "ABG", "ABH",
        "ABJ", "ABK", "ABL", "ABM", "ABN", "CAT", "DOG", "QWERTYUIOPADFGHJKLZ"};
    return words;
}

// A block made once per process by the index itself: split chains, continuations and caches
// too small to hold it, so every kind of page and chunk is there to be damaged.
class FuzzBlock : private FuzzIndexBlock {
public:
    FuzzBlock() : FuzzIndexBlock("index-fuzz") {
        DropPlatformLog();
        params_.IndexCacheSize = 64 + 1024;
        params_.MaxChunkCacheSize = 64 + 40 * 8;
        if (!KyIndexBlock::CreateBlock(path_, log_))
            std::abort();
        KyIndexBlock block(params_, log_);
        if (block.OpenBlock(path_, true) != 1)
            std::abort();
        for (int id = 1; id <= 12; ++id)
            for (const std::string& word : IndexedWords())
                if (word.size() > 3 || id <= 2)
                    words_.AddWord(block, kTag, word, id);
        if (!block.CloseBlock())
            std::abort();
        index_ = FileBytes(Path(".IND"));
        chunks_ = FileBytes(Path(".CNK"));
    }

    void Run(const uint8_t* data, size_t size) {
        if (size < 5)
            return;
        const uint8_t choices = data[0];
        const std::string_view bytes(reinterpret_cast<const char*>(data + 5), size - 5);
        // Kept from input to input, so that it is not allocated anew each time.
        std::string& target = target_;
        target = (choices & 1) ? chunks_ : index_;
        const size_t at = GetLE32(data + 1) % (target.size() + 1);
        if (target.size() < at + bytes.size())
            target.resize(at + bytes.size());
        target.replace(at, bytes.size(), bytes);
        if (choices & 2)
            target.resize(at + bytes.size());
        PutBlockFiles((choices & 1) ? index_ : target, (choices & 1) ? target : chunks_);

        std::string own(bytes.substr(0, 8));
        for (char& c : own)
            c = c == '\0' ? 'A' : c;
        KyIndexBlock reader(params_, log_);
        if (reader.OpenBlock(path_, false) == 1) {
            KyIdCollector& ids = ids_;
            ids.Clear();
            for (const std::string& word : IndexedWords())
                words_.Find(reader, kTag, word, false, ids);
            for (const char* prefix : {"A", "AB", "Q", "C"})
                words_.Find(reader, 256, prefix, true, ids);
            if (!own.empty()) {
                words_.Find(reader, kTag, own, false, ids);
                words_.Find(reader, 256, own, true, ids);
            }
            reader.CloseBlock();
        }
        if (choices & 4) {
            KyIndexBlock writer(params_, log_);
            if (writer.OpenBlock(path_, true) == 1) {
                for (const std::string& word : {std::string("ABX"), std::string("CAT"),
                                                std::string("QWERTYUIOPADFGHJKLZ"), own})
                    if (!word.empty())
                        words_.AddWord(writer, kTag, word, 99);
                writer.CloseBlock();
                BlockFilesWritten();
            }
        }
    }

private:
    std::string index_;
    std::string chunks_;
    std::string target_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBlock block;
    block.Run(data, size);
    return 0;
}
