// Lays a compound file out in order: FAT sectors, DIFAT sectors, the directory, the mini FAT,
// the mini stream, then the large streams; each chain in one run unless fragmented.
#include "tests/support/CompoundFileWriter.h"

#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

// Turns lists of streams and storages into the bytes of a compound file. BuildSparseCompoundFile
// makes one Element for each directory entry, sizes the tables, deals out the sectors with
// Allocate, and then writes everything into a SectorImage; BuildCompoundFile fills the hole it
// leaves with zeros. An element's index is its directory id: the root is 0, then come the streams
// in the caller's order, then the storages. Damage has to run once chains and tree are complete
// and before the image is written, so that it spoils one value in otherwise whole tables.
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;
constexpr size_t kMiniSectorSize = 64;
constexpr size_t kMiniStreamCutoff = 4096;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kEntrySize = 128;

// Rounds up: 513 bytes in sectors of 512 take 2, and 0 bytes take none.
size_t DivideUp(size_t value, size_t by) {
    return (value + by - 1) / by;
}

// A directory entry in the making. bytes points into the caller's list, which must outlive it. An
// element that gets no sectors, such as an empty stream, keeps ENDOFCHAIN as its start.
struct Element {
    std::u16string name;
    const std::string* bytes = nullptr; // none for a storage
    uint8_t type = 0;
    uint32_t start = ENDOFCHAIN;
    uint64_t size = 0;
    uint32_t left = NOSTREAM;
    uint32_t right = NOSTREAM;
    uint32_t child = NOSTREAM;
    bool inMiniStream = false;
    size_t sectorCount = 0;        // in its stream, mini or not
    std::vector<uint32_t> sectors; // its chain there
};

// Upper case for Latin a to z and for Cyrillic: U+0430 to U+044F lie 0x20 above their capitals,
// U+0450 to U+045F lie 0x50 above, so U+0451 becomes U+0401. Other units are compared as they are.
char16_t UpperUnit(char16_t unit) {
    if (unit >= u'a' && unit <= u'z')
        return static_cast<char16_t>(unit - 0x20);
    if (unit >= 0x430 && unit <= 0x44F)
        return static_cast<char16_t>(unit - 0x20);
    if (unit >= 0x450 && unit <= 0x45F)
        return static_cast<char16_t>(unit - 0x50);
    return unit;
}

// The order of names in a directory tree: shorter first, then unit by unit in upper case.
bool NameBefore(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperUnit(a[i]) != UpperUnit(b[i]))
            return UpperUnit(a[i]) < UpperUnit(b[i]);
    // Names that differ only in case end here as equal, neither before the other, which std::sort
    // needs of its comparison.
    return false;
}

// A balanced tree over ids[low, high): the middle one on top.
uint32_t LinkTree(std::vector<Element>& elements, const std::vector<uint32_t>& ids, size_t low,
                  size_t high) {
    if (low >= high)
        return NOSTREAM;
    const size_t middle = low + (high - low) / 2;
    // The reference stays good through the recursion because the calls below change elements but
    // do not add to the vector. Four ids put the third on top, with two to its left and one to its
    // right.
    Element& top = elements[ids[middle]];
    top.left = LinkTree(elements, ids, low, middle);
    top.right = LinkTree(elements, ids, middle + 1, high);
    return ids[middle];
}

// The file's bytes up to a given length; sectors past it are a hole of zeros.
class SectorImage {
public:
    SectorImage(unsigned shift, size_t length)
        : sectorSize_(size_t{1} << shift), bytes_(length, '\0') {}

    uint8_t* At(size_t offset) { return reinterpret_cast<uint8_t*>(bytes_.data()) + offset; }
    // The header takes the space of one sector, so sector 0 starts one sector in: with 512-byte
    // sectors, sector 3 is at 2048. The offset is not checked against the image's length.
    uint8_t* Sector(size_t sector) { return At(sectorSize_ * (sector + 1)); }
    void PutEntries(size_t firstSector, const std::vector<uint32_t>& entries) {
        // Entries beyond one sector run on into the next, so a table written in one call must lie
        // in consecutive sectors.
        for (size_t i = 0; i < entries.size(); ++i)
            PutLE32(Sector(firstSector) + 4 * i, entries[i]);
    }
    void PutBytes(size_t firstSector, std::string_view bytes) {
        std::memcpy(Sector(firstSector), bytes.data(), bytes.size());
    }
    std::string Take() { return std::move(bytes_); }

private:
    size_t sectorSize_;
    std::string bytes_;
};

void PutEntry(uint8_t* at, const Element& element) {
    for (size_t i = 0; i < element.name.size(); ++i)
        PutLE16(at + 2 * i, element.name[i]);
    // The length is in bytes and counts the closing zero: "Root Entry", 10 units, gives 22. With
    // 31 units the name fills its 64 bytes.
    PutLE16(at + 64, static_cast<uint16_t>(2 * (element.name.size() + 1)));
    at[66] = element.type;
    at[67] = 1; // black: every tree is valid all black as far as readers look
    PutLE32(at + 68, element.left);
    PutLE32(at + 72, element.right);
    PutLE32(at + 76, element.child);
    PutLE32(at + 116, element.start);
    PutLE64(at + 120, element.size);
}

// The other bytes stay zero, but these three links cannot: 0 is the root's id, not "none".
void PutUnusedEntry(uint8_t* at) {
    PutLE32(at + 68, NOSTREAM);
    PutLE32(at + 72, NOSTREAM);
    PutLE32(at + 76, NOSTREAM);
}

// A run of 3 from sector 5 gives table[5] = 6, table[6] = 7 and table[7] = ENDOFCHAIN; a count of
// 0 changes nothing.
void Chain(std::vector<uint32_t>& table, size_t start, size_t count) {
    for (size_t i = 0; i < count; ++i)
        table[start + i] = i + 1 < count ? static_cast<uint32_t>(start + i + 1) : ENDOFCHAIN;
}

void Chain(std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors) {
    for (size_t i = 0; i < sectors.size(); ++i)
        table[sectors[i]] = i + 1 < sectors.size() ? sectors[i + 1] : ENDOFCHAIN;
}

// Gives the streams their sectors from first on: a run each, or when fragmented one sector
// each in turn, as a file edited in place leaves them. The number of sectors given.
size_t Allocate(const std::vector<Element*>& streams, size_t first, bool fragmented) {
    size_t next = first;
    // Each pass gives a fragmented stream one sector, until a pass gives none. Streams of 3 and 1
    // sectors from 10 on get 10, 12, 13 and 11. Unfragmented, the first pass gives everything.
    for (bool more = true; more;) {
        more = false;
        for (Element* stream : streams) {
            while (stream->sectors.size() < stream->sectorCount) {
                stream->sectors.push_back(static_cast<uint32_t>(next++));
                more = true;
                if (fragmented)
                    break;
            }
        }
    }
    for (Element* stream : streams)
        if (!stream->sectors.empty())
            stream->start = stream->sectors.front();
    return next - first;
}

void Damage(const CompoundOptions& options, std::vector<Element>& elements,
            std::vector<uint32_t>& fat, std::vector<uint32_t>& miniFat, size_t sectorCount,
            size_t miniSectorCount) {
    if (options.damage == CompoundDamage::None)
        return;
    // The first stream is element 1, after the root. With no streams that place is empty or holds
    // a storage, whose type is not 2.
    if (elements.size() < 2 || elements[1].type != 2)
        throw std::invalid_argument("damage needs a first stream");
    Element& target = elements[1];
    std::vector<uint32_t>& table = target.inMiniStream ? miniFat : fat;
    const size_t end = target.inMiniStream ? miniSectorCount : sectorCount;
    switch (options.damage) {
    case CompoundDamage::None:
        break;
    case CompoundDamage::FatCycle:
        if (target.sectors.empty())
            throw std::invalid_argument("a cycle needs a stream with sectors");
        // A stream of one sector then leads to itself.
        table[target.sectors.back()] = target.start;
        break;
    case CompoundDamage::SectorPastEnd:
        // With one sector or none there is no link between sectors to bend, so the entry's start
        // is sent past the end instead.
        if (target.sectors.size() > 1)
            table[target.sectors.front()] = static_cast<uint32_t>(end + 10);
        else
            target.start = static_cast<uint32_t>(end + 10);
        break;
    case CompoundDamage::ForgedSize:
        target.size = options.forgedSize;
        break;
    case CompoundDamage::DirectoryLoop:
        // Going left from the target leads back to the top of the tree; when the target is the top
        // itself, it becomes its own left sibling.
        target.left = elements[0].child;
        break;
    }
}

} // namespace

SparseCompoundFile BuildSparseCompoundFile(const std::vector<CompoundStream>& streams,
                                           const CompoundOptions& options) {
    if (options.sectorShift != 9 && options.sectorShift != 12)
        throw std::invalid_argument("sector shift must be 9 or 12");
    const size_t sectorSize = size_t{1} << options.sectorShift;
    const size_t perTableSector = sectorSize / 4;
    const size_t perDirectorySector = sectorSize / kEntrySize;

    std::vector<Element> elements(1);
    elements[0].name = u"Root Entry";
    elements[0].type = 5;
    for (const CompoundStream& stream : streams) {
        Element element;
        element.name = stream.name;
        element.bytes = &stream.bytes;
        element.type = 2;
        element.size = stream.bytes.size() + stream.zeros;
        // The zeros count towards the size, so 10 bytes with 5000 zeros make a large stream.
        // Exactly 4096 bytes are large too.
        element.inMiniStream = element.size < kMiniStreamCutoff;
        const size_t unit = element.inMiniStream ? kMiniSectorSize : sectorSize;
        element.sectorCount = DivideUp(element.size, unit);
        elements.push_back(element);
    }
    for (const std::u16string& name : options.storages) {
        Element element;
        element.name = name;
        element.type = 1;
        elements.push_back(element);
    }
    for (const Element& element : elements)
        if (element.name.empty() || element.name.size() > 31)
            throw std::invalid_argument("a name takes 1 to 31 characters");

    // These pointers go into elements, so they may be taken only now that the vector is complete;
    // adding an element later could leave them dangling.
    std::vector<Element*> miniStreams, largeStreams;
    for (Element& element : elements)
        if (element.type == 2)
            (element.inMiniStream ? miniStreams : largeStreams).push_back(&element);
    const size_t miniSectors = Allocate(miniStreams, 0, options.fragmented);
    std::vector<uint32_t> miniFat(miniSectors);
    std::string miniStream(miniSectors * kMiniSectorSize, '\0');
    for (const Element* stream : miniStreams) {
        Chain(miniFat, stream->sectors);
        // The loop covers the given bytes only; the stream's zeros are already there from the
        // filling of miniStream.
        for (size_t i = 0; i * kMiniSectorSize < stream->bytes->size(); ++i)
            stream->bytes->copy(miniStream.data() + stream->sectors[i] * kMiniSectorSize,
                                kMiniSectorSize, i * kMiniSectorSize);
    }
    // Counted ahead of Allocate, because the first large sector is known only after the tables
    // before it are sized.
    size_t largeSectors = 0;
    for (const Element* stream : largeStreams)
        largeSectors += stream->sectorCount;

    const size_t directorySectors = DivideUp(elements.size(), perDirectorySector);
    const size_t miniFatSectors = DivideUp(miniFat.size(), perTableSector);
    const size_t miniStreamSectors = DivideUp(miniStream.size(), sectorSize);
    const size_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + largeSectors;
    // The FAT covers itself and the DIFAT too: grow both until they cover everything.
    size_t fatSectors = 0;
    size_t difatSectors = 0;
    // With 512-byte sectors a FAT sector covers 128: 128 data sectors first ask for 1, but with
    // that one the total is 129, so 2 are needed, and 130 still fit. The counts never shrink from
    // pass to pass, so the loop settles.
    for (;;) {
        const size_t total = dataSectors + fatSectors + difatSectors;
        const size_t fat =
            std::max({options.minimumFatSectors, DivideUp(total, perTableSector), size_t{1}});
        // A DIFAT sector gives its last entry to the link, leaving 127 numbers at 512 bytes: 236
        // FAT sectors need one, 237 need two.
        const size_t difat =
            fat > kHeaderDifatEntries ? DivideUp(fat - kHeaderDifatEntries, perTableSector - 1) : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    const size_t sectorCount = fatSectors + difatSectors + dataSectors;
    const size_t firstDifat = fatSectors;
    const size_t firstDirectory = firstDifat + difatSectors;
    const size_t firstMiniFat = firstDirectory + directorySectors;
    const size_t firstMiniStream = firstMiniFat + miniFatSectors;
    const size_t firstLarge = firstMiniStream + miniStreamSectors;

    std::vector<uint32_t> fat(fatSectors * perTableSector, FREESECT);
    for (size_t i = 0; i < fatSectors; ++i)
        fat[i] = FATSECT;
    for (size_t i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = DIFSECT;
    Chain(fat, firstDirectory, directorySectors);
    Chain(fat, firstMiniFat, miniFatSectors);
    Chain(fat, firstMiniStream, miniStreamSectors);
    Allocate(largeStreams, firstLarge, options.fragmented);
    SparseCompoundFile file;
    file.size = sectorSize * (sectorCount + 1);
    // The image ends after the last of the streams' given bytes; their zeros past it are the hole.
    size_t imageLength = sectorSize * (firstLarge + 1);
    for (const Element* stream : largeStreams) {
        Chain(fat, stream->sectors);
        if (stream->bytes->empty())
            continue;
        // For 1000 bytes in 512-byte sectors last is 1, and 488 bytes of that sector are counted.
        // The maximum is needed because the stream reaching furthest need not be the last one.
        const size_t last = (stream->bytes->size() - 1) / sectorSize;
        imageLength = std::max(imageLength, sectorSize * (stream->sectors[last] + 1) +
                                                stream->bytes->size() - last * sectorSize);
    }
    // The root's start and size describe the mini stream; without one they stay ENDOFCHAIN and 0.
    if (!miniStream.empty())
        elements[0].start = static_cast<uint32_t>(firstMiniStream);
    elements[0].size = miniStream.size();

    std::vector<uint32_t> children;
    for (uint32_t id = 1; id < elements.size(); ++id)
        children.push_back(id);
    std::sort(children.begin(), children.end(), [&](uint32_t a, uint32_t b) {
        return NameBefore(elements[a].name, elements[b].name);
    });
    elements[0].child = LinkTree(elements, children, 0, children.size());
    // miniFat still has one entry for each mini sector here; its padding comes later, so its size
    // is the mini stream's true end.
    Damage(options, elements, fat, miniFat, sectorCount, miniFat.size());

    SectorImage image(options.sectorShift, imageLength);
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, image.At(0));
    PutLE16(image.At(24), 0x003E);
    PutLE16(image.At(26), options.sectorShift == 9 ? 3 : 4);
    PutLE16(image.At(28), 0xFFFE);
    PutLE16(image.At(30), static_cast<uint16_t>(options.sectorShift));
    PutLE16(image.At(32), 6);
    // Version 3 requires 0 here; the directory's sector count is given in version 4 only.
    PutLE32(image.At(40), options.sectorShift == 9 ? 0 : static_cast<uint32_t>(directorySectors));
    PutLE32(image.At(44), static_cast<uint32_t>(fatSectors));
    PutLE32(image.At(48), static_cast<uint32_t>(firstDirectory));
    PutLE32(image.At(56), kMiniStreamCutoff);
    PutLE32(image.At(60), miniFatSectors ? static_cast<uint32_t>(firstMiniFat) : ENDOFCHAIN);
    PutLE32(image.At(64), static_cast<uint32_t>(miniFatSectors));
    PutLE32(image.At(68), difatSectors ? static_cast<uint32_t>(firstDifat) : ENDOFCHAIN);
    PutLE32(image.At(72), static_cast<uint32_t>(difatSectors));
    // The FAT's sector numbers: 109 in the header, the rest in DIFAT sectors, each ending
    // with the next DIFAT sector's number.
    auto fatSectorNumber = [&](size_t index) {
        // The FAT fills the sectors from 0 on, so an index is also the sector's number; places
        // past the last one are marked free.
        return index < fatSectors ? static_cast<uint32_t>(index) : FREESECT;
    };
    for (size_t i = 0; i < kHeaderDifatEntries; ++i)
        PutLE32(image.At(76 + 4 * i), fatSectorNumber(i));
    for (size_t k = 0; k < difatSectors; ++k) {
        std::vector<uint32_t> entries(perTableSector);
        // The first DIFAT sector goes on from index 109, the second, at 512 bytes, from 236.
        for (size_t j = 0; j + 1 < perTableSector; ++j)
            entries[j] = fatSectorNumber(kHeaderDifatEntries + k * (perTableSector - 1) + j);
        entries.back() =
            k + 1 < difatSectors ? static_cast<uint32_t>(firstDifat + k + 1) : ENDOFCHAIN;
        image.PutEntries(firstDifat + k, entries);
    }
    image.PutEntries(0, fat);
    // The directory fills whole sectors: 5 elements at 4 to a sector give 8 entries, the last 3
    // unused.
    for (size_t id = 0; id < directorySectors * perDirectorySector; ++id) {
        uint8_t* at = image.Sector(firstDirectory) + id * kEntrySize;
        if (id < elements.size())
            PutEntry(at, elements[id]);
        else
            PutUnusedEntry(at);
    }
    // The padding must be FREESECT, since a zero would read as a link to mini sector 0.
    miniFat.resize(miniFatSectors * perTableSector, FREESECT);
    image.PutEntries(firstMiniFat, miniFat);
    image.PutBytes(firstMiniStream, miniStream);
    for (const Element* stream : largeStreams)
        for (size_t i = 0; i * sectorSize < stream->bytes->size(); ++i)
            image.PutBytes(stream->sectors[i],
                           std::string_view(*stream->bytes).substr(i * sectorSize, sectorSize));
    file.head = image.Take();
    return file;
}

std::string BuildCompoundFile(const std::vector<CompoundStream>& streams,
                              const CompoundOptions& options) {
    SparseCompoundFile file = BuildSparseCompoundFile(streams, options);
    // The whole size is held in memory here, so a stream with a very long run of zeros belongs
    // with BuildSparseCompoundFile.
    file.head.resize(file.size, '\0');
    return std::move(file.head);
}
