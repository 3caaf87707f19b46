// An index block "Block_0" in the private folder of one fuzzing process, with the parameters,
// log and word index that open and fill it. The index targets lay their bytes over its page
// file (.IND) and its chunk file (.CNK).
//
// An input changes a few bytes of files some hundred kilobytes long: only the bytes that
// differ from what a file holds are written, so an input costs what it changes.
#pragma once

#include "DataSources/KyDataServerLog.h"
#include "DataSources/KyIndexBlock.h"
#include "DataSources/KySearchCache.h"
#include "DataSources/KyWordIndex.h"
#include "fuzz/FuzzFolder.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// One file of the block and the bytes it holds. Its buffer is kept from input to input: a
// fresh one of some hundred kilobytes per input would cost more than all the rest.
class FuzzBlockFile {
public:
    FuzzBlockFile(std::string linuxPath, const std::string& winPath) : path_(std::move(linuxPath)) {
        if (!WinPathToLinux(winPath, key_))
            std::abort();
    }

    // The file holds these bytes: the runs that differ are written, the length set.
    void Put(std::string_view bytes) {
        if (!known_) {
            PutFile(path_, bytes);
            held_.assign(bytes);
            known_ = true;
            KySearchCache::Changed(key_);
            return;
        }
        const size_t common = std::min(held_.size(), bytes.size());
        bool wrote = false;
        for (size_t at = 0; at < common;) {
            // Equal stretches are passed a block at a time.
            const size_t block = std::min<size_t>(4096, common - at);
            if (std::memcmp(held_.data() + at, bytes.data() + at, block) == 0) {
                at += block;
                continue;
            }
            // The first byte that differs: a stretch at a time, then a byte at a time.
            for (const size_t blockEnd = at + block;
                 at + kStretch <= blockEnd &&
                 std::memcmp(held_.data() + at, bytes.data() + at, kStretch) == 0;)
                at += kStretch;
            while (held_[at] == bytes[at])
                ++at;
            // A run ends where a stretch of equal bytes begins, so near runs go as one.
            size_t end = at + 1;
            for (size_t same = 0; end < common && same < 64; ++end)
                same = held_[end] == bytes[end] ? same + 1 : 0;
            Write(at, bytes.substr(at, end - at));
            wrote = true;
            at = end;
        }
        if (bytes.size() > held_.size()) {
            Write(held_.size(), bytes.substr(held_.size()));
            wrote = true;
        }
        // Through to the file before the code under test reads it.
        if (wrote && !file_.flush())
            std::abort();
        const bool cut = bytes.size() < held_.size();
        if (cut) {
            std::filesystem::resize_file(path_, bytes.size());
            held_.resize(bytes.size());
        }
        if (wrote || cut)
            KySearchCache::Changed(key_);
    }

    // A session of the code under test may have written the file: it is read again, through
    // the stream kept open, as a stream opened per input costs its buffer each time.
    void Reread() {
        std::fstream& in = Stream();
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0)
            std::abort();
        held_.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(held_.data(), size);
        if (!in)
            std::abort();
    }

private:
    static constexpr size_t kStretch = 64;

    // The file, open from input to input.
    std::fstream& Stream() {
        if (!file_.is_open())
            file_.open(path_, std::ios::binary | std::ios::in | std::ios::out);
        return file_;
    }

    // Writes the bytes at the offset, and keeps them as what the file holds there.
    void Write(size_t at, std::string_view bytes) {
        std::fstream& out = Stream();
        out.seekp(static_cast<std::streamoff>(at));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            std::abort();
        if (at + bytes.size() > held_.size())
            held_.resize(at + bytes.size());
        held_.replace(at, bytes.size(), bytes);
    }

    std::string path_;
    std::string key_; // as the search cache names the file
    bool known_ = false;
    std::string held_;
    std::fstream file_;
};

class FuzzIndexBlock {
protected:
    explicit FuzzIndexBlock(const std::string& name)
        : folder_(name), path_(folder_.WinPath("Block_0")), words_(params_, log_),
          indexFile_(Path(".IND"), path_ + ".IND"), chunkFile_(Path(".CNK"), path_ + ".CNK"),
          journalPath_(Path(".JNL")) {
        // Nothing else writes this process's registry: the hive need not be looked at per path.
        FreezeDriveTable();
    }

    // The Linux path of one of the block's files.
    std::string Path(const char* extension) const {
        return folder_.Path(std::string("Block_0") + extension);
    }

    // The block's two files with these bytes, and no journal of an earlier run, which opening
    // the block would roll back over them.
    void PutBlockFiles(std::string_view index, std::string_view chunks) {
        indexFile_.Put(index);
        chunkFile_.Put(chunks);
        std::error_code ignored;
        std::filesystem::remove(journalPath_, ignored);
    }

    // After a session that may have changed the block's files.
    void BlockFilesWritten() {
        indexFile_.Reread();
        chunkFile_.Reread();
    }

    const FuzzFolder folder_;
    const std::string path_; // the block's Windows path, as the index names it
    KyIndexParams params_;
    KyDataServerLog log_;
    KyWordIndex words_;
    // Reused by every input: its marks of ids met grow with the largest id and are kept.
    KyIdCollector ids_;

private:
    FuzzBlockFile indexFile_;
    FuzzBlockFile chunkFile_;
    const std::filesystem::path journalPath_; // made once: every input removes the journal
};
