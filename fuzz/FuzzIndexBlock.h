// An index block "Block_0" in the private folder of one fuzzing process, with the parameters,
// log and word index that open and fill it. The index targets lay their bytes over its page
// file (.IND) and its chunk file (.CNK).
#pragma once

#include "DataSources/KyDataServerLog.h"
#include "DataSources/KyIndexBlock.h"
#include "DataSources/KyWordIndex.h"
#include "fuzz/FuzzFolder.h"

#include <filesystem>
#include <string>

class FuzzIndexBlock {
protected:
    explicit FuzzIndexBlock(const std::string& name)
        : folder_(name), path_(folder_.WinPath("Block_0")), words_(params_, log_) {}

    // The Linux path of one of the block's files.
    std::string Path(const char* extension) const {
        return folder_.Path(std::string("Block_0") + extension);
    }

    // The block's two files with these bytes, and no journal of an earlier run, which opening
    // the block would roll back over them.
    void PutBlockFiles(const std::string& index, const std::string& chunks) const {
        PutFile(Path(".IND"), index);
        PutFile(Path(".CNK"), chunks);
        std::error_code ignored;
        std::filesystem::remove(Path(".JNL"), ignored);
    }

    const FuzzFolder folder_;
    const std::string path_; // the block's Windows path, as the index names it
    KyIndexParams params_;
    KyDataServerLog log_;
    KyWordIndex words_;
};
