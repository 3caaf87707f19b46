// The chunk files of one record store, in chunk-number order, and their ini list
// [StorageChunks] in the zone's database.ini. Entries are found by file name in the zone's
// own folder, so a zone that was moved or attached never reads another folder's chunks.
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/TChunk.h"

#include <vector>

class KyStorageChunkAdapter : public KyClassAdapter<TChunk> {
public:
    KyStorageChunkAdapter(const std::string& iniPath, const std::string& folder);

    // Adds the listed chunks not yet known (all of them on the first call); each is tested,
    // never created. Gives the number added.
    int Load();
    // A new chunk file numbered highest + 1 (passing over numbers whose file exists unlisted),
    // listed at once, so a killed process never leaves records in an unlisted chunk. None,
    // with Status set, when it cannot be made or listed.
    TChunk* AddNewChunk();
    // Opens a chunk of the list and keeps it open for the commands to come: a few at most,
    // the least recently used closed first, never one whose records wait to be written.
    int OpenChunk(TChunk* chunk);
    // Length and header of every open chunk read again: see TChunk::Refresh. A chunk that
    // cannot be read is closed, to be opened afresh when it is next used.
    void RefreshOpenChunks();

    std::string IniPath;
    std::string Folder;

private:
    bool Save();

    std::vector<TChunk*> recentlyUsed_; // the open chunks, most recent last
};
