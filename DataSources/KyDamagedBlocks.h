// The index blocks that a lookup or an insert of this process found damaged, each with the
// size, times and identity of its two files as they were then. While the files stay so, what
// was found is still there: no server object of the process indexes the block again. Once
// they change (a block put back from a copy, say) the block is forgotten and tried afresh.
#pragma once

#include <string>

class KyDamagedBlocks {
public:
    // The block (its path without extension) as its files are now.
    static void Remember(const std::string& blockPath);
    // Whether the block is remembered and both its files are as they were then.
    static bool IsRemembered(const std::string& blockPath);
    // True once for each time a block is remembered, so that its refusal is logged once.
    static bool FirstRefusal(const std::string& blockPath);
};
