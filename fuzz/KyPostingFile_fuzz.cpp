// The zone's posting file read from arbitrary bytes: opening it, finding words and prefixes,
// collecting their ids, and reading every run and id never crash and never read outside what
// was read.
//
// The input: a byte of choices (bit 0: the rest is the file itself; else the rest describes a
// file that the writer lays out, terms and segments with arbitrary fields and id bytes; bit 1:
// that laid-out file is then cut at the offset of the next two bytes), then the bytes.
#include "DataSources/KyPostingFile.h"
#include "fuzz/FuzzFolder.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class Reader {
public:
    Reader() : folder_("posting-fuzz") {
        SetPlatformLogTarget([](const std::string&) {});
        params_.SZ_WORD = 19;
    }

    void Run(const uint8_t* data, size_t size) {
        if (size == 0)
            return;
        const uint8_t choices = data[0];
        std::vector<uint8_t> file;
        if (choices & 1)
            file.assign(data + 1, data + size);
        else
            file = LaidOut(data + 1, size - 1, (choices & 2) != 0);
        {
            std::ofstream out(folder_.Path("Postings.KYP"), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()),
                      static_cast<std::streamsize>(file.size()));
        }
        KyPostingFile reader;
        std::string why;
        if (!reader.Open(folder_.WinPath("Postings.KYP"), params_, why))
            return;
        std::vector<KyPostingFile::Segment> found;
        std::vector<int32_t> foundIds;
        for (const char* word : {"A", "AB", "ABC", "ABCDEFGHI", "Z", "\xC0", ""}) {
            uint32_t first = 0;
            uint32_t end = 0;
            reader.Range(word, true, first, end);
            reader.Range(word, false, first, end);
            for (const bool prefix : {false, true}) {
                uint32_t term = 0;
                reader.Collect(word, prefix, 0x0100, static_cast<uint32_t>(reader.Blocks().size()),
                               found, foundIds, term);
            }
        }
        std::vector<uint8_t> buffer;
        std::vector<KyPostingFile::RawSegment> segments;
        std::vector<int32_t> ids;
        for (uint32_t first = 0; first < reader.TermCount(); first += 7) {
            const uint32_t end = std::min(reader.TermCount(), first + 7);
            const uint8_t* runs = reader.Runs(first, end, buffer);
            if (!runs)
                continue;
            for (uint32_t term = first; term < end; ++term) {
                segments.clear();
                ids.clear();
                if (reader.Segments(term, first, runs, segments))
                    for (const KyPostingFile::RawSegment& segment : segments)
                        reader.DecodeIds(segment, ids);
            }
        }
    }

private:
    // Terms and segments as the bytes say, in the writer's layout with sound checksums.
    std::vector<uint8_t> LaidOut(const uint8_t* data, size_t size, bool cut) {
        size_t at = 0;
        const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
        size_t cutAt = 0;
        if (cut) {
            cutAt = next();
            cutAt |= size_t{next()} << 8;
        }
        std::vector<KyCoveredBlock> blocks(1 + next() % 3);
        for (size_t i = 0; i < blocks.size(); ++i) {
            blocks[i].Number = static_cast<uint32_t>(i);
            blocks[i].Name = "Block_" + std::to_string(i);
        }
        KyPostingWriter writer(params_, blocks);
        while (at < size) {
            std::string word(1 + next() % 20, 'A');
            for (char& c : word)
                c = static_cast<char>(next());
            const uint16_t tag = static_cast<uint16_t>(next() | next() << 8);
            writer.BeginTerm(word, tag);
            for (int segments = 1 + next() % 3; segments > 0; --segments) {
                const uint8_t slot = next();
                const uint8_t rank = next();
                const uint8_t count = next();
                std::vector<uint8_t> ids(next() % 24);
                for (uint8_t& byte : ids)
                    byte = next();
                writer.AddSegment(slot, rank, count >> 1, (count & 1) != 0, ids.data(), ids.size());
            }
        }
        std::vector<uint8_t> file = writer.Finish();
        if (cut)
            file.resize(std::min(file.size(), cutAt));
        return file;
    }

    FuzzFolder folder_;
    KyIndexParams params_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Reader reader;
    reader.Run(data, size);
    return 0;
}
