// Builds compound files (OLE structured storage) in memory for tests: root streams and empty
// storages, 512- or 4096-byte sectors, a DIFAT on request, and chosen kinds of damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CompoundStream {
    std::u16string name; // at most 31 characters
    std::string bytes;
    uint64_t zeros = 0; // zero bytes that follow bytes in the stream
};

// Each damage strikes the first stream of the list.
enum class CompoundDamage {
    None,
    FatCycle,      // its last sector (or mini sector) leads back to its first
    SectorPastEnd, // its chain runs to a sector past the file's (or the mini stream's) end
    ForgedSize,    // its directory entry gives CompoundOptions::forgedSize, all 64 bits
    DirectoryLoop, // its entry's left sibling is the top of the root's tree
};

struct CompoundOptions {
    unsigned sectorShift = 9; // 9: version 3, 512-byte sectors; 12: version 4, 4096-byte sectors
    // At least this many FAT sectors; past the header's 109 the list goes on in DIFAT sectors.
    size_t minimumFatSectors = 0;
    std::vector<std::u16string> storages; // empty storages among the root's children
    // Streams take their sectors (and mini sectors) one each in turn, not one run each.
    bool fragmented = false;
    CompoundDamage damage = CompoundDamage::None;
    uint64_t forgedSize = 0;
};

// The file's bytes. Streams under 4096 bytes go to the mini stream, as the format requires;
// large ones follow the file's tables. The root's tree is balanced and
// ordered as the format orders names (length, then upper case).
std::string BuildCompoundFile(const std::vector<CompoundStream>& streams,
                              const CompoundOptions& options = {});

// A file too large to hold: when the last large stream ends in zeros, the file is head followed
// by a hole up to size (std::filesystem::resize_file makes one).
struct SparseCompoundFile {
    std::string head;
    uint64_t size = 0;
};
SparseCompoundFile BuildSparseCompoundFile(const std::vector<CompoundStream>& streams,
                                           const CompoundOptions& options = {});
