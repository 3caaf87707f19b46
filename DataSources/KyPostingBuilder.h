// Makes a zone's Postings.KYP from its blocks: each settled, sound block is walked whole in
// memory (pages by character code, chains in their order, ids as lookups read them) and what
// an older posting file holds for blocks unchanged since is copied. One block is walked at a
// time: its sorted run goes to a spill file, and the runs are merged into the new file, so a
// build holds about one block, however large the zone. Written to a temporary and renamed
// over the old file, so a build killed midway leaves the zone as it was.
//
// A block is covered only when its files have been unchanged for the search cache's settle
// time, no session holds or left its journal, and it reads as sound; every other block is
// left out, and lookups walk it.
#pragma once

#include "DataSources/KyIndexBlock.h"

#include <cstdint>
#include <functional>
#include <string>

class KyPostingBuilder {
public:
    // Builds the zone's file on a worker thread of the process once its blocks have settled;
    // lookups walk the blocks until the new file is in place.
    static void Schedule(const std::string& alias, const std::string& zoneFolder,
                         const KyIndexParams& params);
    // Waits for every build scheduled in this process.
    static void WaitAll();
    // Builds at once on the calling thread. True when a file was written (it may cover no
    // block at all when none has settled).
    static bool Build(const std::string& alias, const std::string& zoneFolder,
                      const KyIndexParams& params);
    // An indexing session is about to change the block, under its journal lock: the zone's
    // file is moved aside (a temporary the next build reads from and then removes), so no
    // lookup answers for the block from it.
    static void Withdraw(const std::string& blockPath);
    // Seconds the builds of this process have spent working, their waits left out.
    static double WorkSeconds();
    // Called before each write of a posting file with its number, counted from 1 since the
    // hook was set; false makes the write fail. An empty hook removes it.
    static void SetWriteHook(std::function<bool(int64_t)> hook);
};
