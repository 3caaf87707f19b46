/*
 * Checks the reader of compound files, the container of old Word documents, against files that a
 * test writer builds in memory. A test writes such a file to a temporary folder, opens it as a
 * storage, lists its elements or opens streams, and compares what comes back with what went in.
 * Damaged files are made by asking the writer for a fault or by overwriting header and directory
 * fields, and must be refused with a given status and a log line. Large files are written as a
 * short head followed by a hole, so they need little data.
 */
#include "platform/com/StructuredStorage.h"
#include "platform/win/LittleEndian.h"
#include "tests/support/CompoundFileWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Holds one reference and releases it.
template <class T> class Ref {
public:
    Ref() = default;
    ~Ref() { Reset(); }
    // A copy would release the same reference a second time.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // Hands out the address for a call that returns an interface. The old reference is released
    // first, since the call would overwrite the pointer and leak it.
    T** Out() {
        Reset();
        return &object_;
    }
    T* operator->() const { return object_; }
    T* Get() const { return object_; }
    void Reset() {
        if (object_)
            object_->Release();
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

constexpr DWORD kOpenMode = STGM_READ | STGM_SHARE_DENY_WRITE;
// Streams are opened with exclusive sharing, as COM demands of OpenStream, unlike the file itself.
constexpr DWORD kStreamMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Bytes that differ from sector to sector, so a misplaced sector shows.
std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat quickly: the lowest
        // eight have a period of 256, which would make all 512-byte sectors of a stream alike.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Cuts each 16-bit unit to one byte, which is right for ASCII names only. Leading control
// characters such as \x05 are kept, as they belong to the stream's name.
std::string Ascii(const std::u16string& name) {
    std::string text;
    for (char16_t unit : name)
        text += static_cast<char>(unit);
    return text;
}

// Takes the file by value and returns the changed copy, so one sound file can serve as the base of
// many damaged ones.
std::string Poke16(std::string file, size_t at, uint16_t value) {
    PutLE16(reinterpret_cast<uint8_t*>(file.data()) + at, value);
    return file;
}

std::string Poke32(std::string file, size_t at, uint32_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(file.data()) + at, value);
    return file;
}

// Where directory entry id lies in a file whose directory is one run of sectors.
size_t EntryOffset(const std::string& file, uint32_t id) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    // The header stores the sector size as a power of two: 9 means 512 bytes, 12 means 4096.
    const size_t sectorSize = size_t{1} << GetLE16(bytes + 30);
    // The header takes the space of one sector ahead of sector 0, hence the + 1, and an entry is
    // 128 bytes long. With 512-byte sectors and a directory starting at sector 3, entry 1 lies at
    // (3 + 1) * 512 + 128 = 2176.
    return (GetLE32(bytes + 48) + 1) * sectorSize + id * 128;
}

// Returns an empty list when the enumerator cannot be had, so callers see a failure as missing
// elements.
std::vector<STATSTG> Elements(IStorage* storage) {
    Ref<IEnumSTATSTG> enumerator;
    std::vector<STATSTG> elements;
    if (storage->EnumElements(0, nullptr, 0, enumerator.Out()) != S_OK)
        return elements;
    STATSTG element;
    ULONG fetched = 0;
    while (enumerator->Next(1, &element, &fetched) == S_OK && fetched == 1)
        elements.push_back(element);
    return elements;
}

// The stream read in pieces of the given size until a read gives nothing.
std::string ReadAll(IStream* stream, size_t piece) {
    std::string bytes;
    std::string buffer(piece, '\0');
    for (;;) {
        ULONG read = 0;
        // An error ends the loop just as the end of the stream does; callers notice it by
        // comparing the bytes they got.
        if (stream->Read(buffer.data(), static_cast<ULONG>(piece), &read) != S_OK || read == 0)
            return bytes;
        bytes.append(buffer, 0, read);
    }
}

// Reads the stream piece by piece: true when it holds exactly the written bytes and zeros.
bool ReadsBack(IStream* stream, const CompoundStream& written, size_t piece) {
    static const std::string zeros(1 << 20, '\0');
    // The zeros are the yardstick for the tail of a piece, so a piece must not be longer than they
    // are.
    piece = std::min(piece, zeros.size());
    const uint64_t size = written.bytes.size() + written.zeros;
    std::string buffer(piece, '\0');
    for (uint64_t at = 0;;) {
        ULONG read = 0;
        if (stream->Read(buffer.data(), static_cast<ULONG>(piece), &read) != S_OK)
            return false;
        // Reading nothing is right only at the exact end; earlier it means that the stream is too
        // short.
        if (read == 0)
            return at == size;
        // Since at never passes size, the subtraction cannot wrap. The test also stops a stream
        // that delivers more than was written, before its surplus is compared.
        if (read > size - at)
            return false;
        size_t checked = 0;
        if (at < written.bytes.size()) {
            // A piece may span the end of the written bytes. With "head" written and a first piece
            // of 1 MiB, 4 bytes are compared with the text and the rest with zeros.
            checked = std::min<size_t>(read, written.bytes.size() - at);
            if (std::memcmp(buffer.data(), written.bytes.data() + at, checked) != 0)
                return false;
        }
        if (std::memcmp(buffer.data() + checked, zeros.data(), read - checked) != 0)
            return false;
        at += read;
    }
}

// Writes the file's head and extends it with a hole to its size.
void WriteSparse(const TempProgramFolder& folder, const std::string& name,
                 const SparseCompoundFile& file) {
    folder.WriteFile(name, file.head);
    // The added part reads as zeros, which is what the file's zero-filled stream must contain.
    std::filesystem::resize_file(folder.Path(name), file.size);
}

// Finds the file relative to this source file. One that cannot be opened gives an empty string,
// which the caller has to check for.
std::string ReadFixture(const std::string& name) {
    const auto path =
        std::filesystem::path(__FILE__).parent_path() / "../../fixtures/documents" / name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The three small streams stay under the 4096-byte cutoff and so live in the mini stream. The
// document goes through the regular FAT when documentSize reaches the cutoff, and the last stream
// covers a size of zero.
std::vector<CompoundStream> WordLayout(size_t documentSize) {
    return {{u"WordDocument", Pattern(documentSize, 1)},
            {u"1Table", Pattern(3000, 2)},
            {u"\x05SummaryInformation", Pattern(400, 3)},
            {u"\x01CompObj", Pattern(106, 4)},
            {u"Empty", ""}};
}

// A stream of zeros reaching past what the header's 109 FAT sectors cover (7 MiB with 512-byte
// sectors) and past the first DIFAT sector's 127 more, then streams whose sectors only the second
// DIFAT sector's FAT sectors describe.
std::vector<CompoundStream> PastTheHeadersFat(uint64_t fillerSize) {
    // The filler is one real byte and fillerSize - 1 zeros, so its total is fillerSize. It comes
    // first to push the sectors of the other streams to the high numbers.
    return {{u"Filler", "f", fillerSize - 1},  {u"WordDocument", Pattern(20000, 1)},
            {u"1Table", Pattern(3000, 2)},     {u"\x05SummaryInformation", Pattern(400, 3)},
            {u"\x01CompObj", Pattern(106, 4)}, {u"Empty", ""}};
}

struct RoundTrip {
    const char* name;
    std::vector<CompoundStream> streams;
    CompoundOptions options;
};

// Writes the file built from the case, then finds every stream and storage in it and reads each
// stream back, whole as the converters read and in pieces.
void ExpectRoundTrip(const RoundTrip& c, const std::string& file) {
    TempProgramFolder folder;
    folder.WriteFile("a.doc", file);
    Ref<IStorage> storage;
    ASSERT_EQ(
        StgOpenStorage(folder.WinPath("a.doc"), nullptr, kOpenMode, nullptr, 0, storage.Out()),
        S_OK)
        << c.name;

    // Each element becomes "name:size" or "name:storage". Both lists are sorted before the
    // comparison, because the storage enumerates in tree order and not in the order of writing.
    std::vector<std::string> expected, listed;
    for (const CompoundStream& stream : c.streams)
        expected.push_back(Ascii(stream.name) + ":" +
                           std::to_string(stream.bytes.size() + stream.zeros));
    for (const std::u16string& name : c.options.storages)
        expected.push_back(Ascii(name) + ":storage");
    for (const STATSTG& element : Elements(storage.Get()))
        listed.push_back(element.pwcsName + ":" +
                         (element.type == STGTY_STORAGE ? std::string("storage")
                                                        : std::to_string(element.cbSize)));
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected) << c.name;

    for (const CompoundStream& stream : c.streams) {
        const std::string what = std::string(c.name) + ", stream " + Ascii(stream.name);
        Ref<IStream> whole;
        ASSERT_EQ(storage->OpenStream(Ascii(stream.name), nullptr, kStreamMode, 0, whole.Out()),
                  S_OK)
            << what;
        const uint64_t size = stream.bytes.size() + stream.zeros;
        STATSTG stat;
        ASSERT_EQ(whole->Stat(&stat, STATFLAG_DEFAULT), S_OK) << what;
        EXPECT_EQ(stat.cbSize, size) << what;
        EXPECT_EQ(stat.type, STGTY_STREAM) << what;
        // Streams with a tail of zeros are checked in pieces alone, which avoids a buffer of their
        // full size.
        if (stream.zeros == 0) {
            // as the converters read: all of it into a buffer one byte longer
            std::string buffer(size + 1, '\0');
            ULONG read = 0;
            ASSERT_EQ(whole->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read), S_OK)
                << what;
            // The buffer has room for one byte more than the stream holds. Reading past the end is
            // no error: the call returns S_OK and the count shows the true length.
            EXPECT_EQ(read, size) << what;
            EXPECT_TRUE(buffer.compare(0, read, stream.bytes) == 0) << what;
        }
        // Opened a second time to start from the beginning, since the first object has been read
        // to its end.
        Ref<IStream> pieces;
        ASSERT_EQ(storage->OpenStream(Ascii(stream.name), nullptr, kStreamMode, 0, pieces.Out()),
                  S_OK)
            << what;
        // 61 divides neither the 64-byte mini sectors nor the larger ones, so reads straddle their
        // edges. Large streams use a 97th of their size, which keeps the number of reads near a
        // hundred: 1500000 bytes go in pieces of 15463.
        EXPECT_TRUE(ReadsBack(pieces.Get(), stream, std::max<size_t>(61, size / 97))) << what;
    }
}

TEST(StructuredStorage, RoundTripsThroughTheWriter) {
    std::vector<CompoundStream> many;
    for (uint32_t i = 0; i < 200; ++i) {
        const std::string name = "S" + std::to_string(i);
        // Sizes run from 0 up to 5994 and then wrap, so they fall on both sides of the cutoff:
        // entry 110 has 4070 bytes, entry 111 has 4107.
        many.push_back({std::u16string(name.begin(), name.end()), Pattern(i * 37 % 6000, i)});
    }
    CompoundOptions version4;
    version4.sectorShift = 12;
    CompoundOptions withStorage;
    withStorage.storages = {u"ObjectPool"};
    CompoundOptions spareFat;
    // 368 FAT sectors: the header lists 109, two DIFAT sectors list 127 each, and the last 5 need
    // a third.
    spareFat.minimumFatSectors = 109 + 127 * 2 + 5;
    std::vector<CompoundStream> twoLarge = WordLayout(9000);
    // A second stream above the cutoff, so that the fragmented layouts have two regular chains to
    // interleave.
    twoLarge.push_back({u"Data", Pattern(6000, 7)});
    CompoundOptions fragmented;
    fragmented.fragmented = true;
    CompoundOptions fragmented4 = version4;
    fragmented4.fragmented = true;
    CompoundOptions dirtySizeHalf;
    dirtySizeHalf.damage = CompoundDamage::ForgedSize;
    // The low half is the true size, 9000, with the top bit of the high half set. A version 3 file
    // must be read by the low half alone; with 4096-byte sectors a size of 2^63 is refused in
    // RefusesDamagedFiles.
    dirtySizeHalf.forgedSize = (uint64_t{1} << 63) | 9000;
    const std::vector<RoundTrip> cases = {
        {"512-byte sectors, mini and regular streams, a storage", WordLayout(9000), withStorage},
        {"4096-byte sectors", WordLayout(9000), version4},
        {"sizes either side of the mini stream cutoff",
         {{u"WordDocument", Pattern(4096, 5)}, {u"1Table", Pattern(4095, 6)}},
         {}},
        {"a stream across many FAT sectors", WordLayout(1500000), {}},
        {"streams in turns of one sector each", twoLarge, fragmented},
        {"streams in turns with 4096-byte sectors", twoLarge, fragmented4},
        {"spare FAT sectors listed in DIFAT sectors", WordLayout(9000), spareFat},
        {"200 directory entries", many, {}},
        {"a version 3 size with garbage in its upper half", WordLayout(9000), dirtySizeHalf},
    };
    for (const RoundTrip& c : cases)
        ExpectRoundTrip(c, BuildCompoundFile(c.streams, c.options));
}

// Apart from the others for its size: 16 MB of sectors.
TEST(StructuredStorage, FindsTheFatThroughAChainOfDifatSectors) {
    // 16000000 bytes fill 31250 sectors of 512 bytes, which need 245 FAT sectors at 128 entries
    // each. The header and one DIFAT sector can list only 109 + 127 = 236, so a second DIFAT
    // sector is needed.
    const RoundTrip c = {"a chain of two DIFAT sectors", PastTheHeadersFat(16000000), {}};
    const std::string file = BuildCompoundFile(c.streams, c.options);
    // Offset 72 holds the number of DIFAT sectors. The check makes sure the file really has the
    // chain this test is about, before its streams are read.
    ASSERT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(file.data()) + 72), 2u);
    ExpectRoundTrip(c, file);
}

TEST(StructuredStorage, EnumeratesTheRootsChildrenInTreeOrder) {
    TempProgramFolder folder;
    CompoundOptions options;
    options.storages = {u"Dd"};
    // Written in an order that differs from the expected one: b, A, CC become A, b, CC, and a
    // plain byte comparison of the names would put CC before b.
    folder.WriteFile("a.doc", BuildCompoundFile({{u"b", "1"}, {u"A", "2"}, {u"CC", "3"}}, options));
    Ref<IStorage> storage;
    ASSERT_EQ(
        StgOpenStorage(folder.WinPath("a.doc"), nullptr, kOpenMode, nullptr, 0, storage.Out()),
        S_OK);
    Ref<IEnumSTATSTG> enumerator;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, enumerator.Out()), S_OK);
    STATSTG elements[3];
    ULONG fetched = 0;
    // S_OK means that all three requested elements came. The call after it asks for three again
    // but only one is left, so it returns S_FALSE with fetched at 1, and a caller must still use
    // that element.
    ASSERT_EQ(enumerator->Next(3, elements, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(elements[0].pwcsName, "A") << "shorter names first, then case-blind";
    EXPECT_EQ(elements[1].pwcsName, "b");
    EXPECT_EQ(elements[2].pwcsName, "CC");
    EXPECT_EQ(elements[2].type, STGTY_STREAM);
    EXPECT_EQ(elements[2].cbSize, 1u);
    EXPECT_EQ(enumerator->Next(3, elements, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(elements[0].pwcsName, "Dd");
    EXPECT_EQ(elements[0].type, STGTY_STORAGE);
    // At the end S_FALSE comes with a count of zero, which is how a loop tells "finished" from
    // "partly filled".
    EXPECT_EQ(enumerator->Next(1, elements, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    STATSTG root;
    ASSERT_EQ(storage->Stat(&root, STATFLAG_DEFAULT), S_OK);
    // The root has the path it was opened by as its name, not the name stored in the file's
    // directory.
    EXPECT_EQ(root.pwcsName, folder.WinPath("a.doc"));
    EXPECT_EQ(root.type, STGTY_STORAGE);
    // Uses the same variable again, so the empty name below shows that the old path was cleared
    // and not just left alone.
    ASSERT_EQ(storage->Stat(&root, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(root.pwcsName, "");
}

TEST(StructuredStorage, OpensStreamsByNameAsComDoes) {
    TempProgramFolder folder;
    CompoundOptions options;
    options.storages = {u"ObjectPool"};
    // "Документ" and a name with no form in code page 1251.
    const std::vector<CompoundStream> streams = {
        {u"WordDocument", "word"},
        {u"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442", "cyrillic"},
        {u"\u4E2D\u6587", "skipped"}};
    folder.WriteFile("a.doc", BuildCompoundFile(streams, options));
    // Must exist before the file is opened, because the complaint about the unnamable stream is
    // logged while opening.
    LogCapture log;
    Ref<IStorage> storage;
    ASSERT_EQ(
        StgOpenStorage(folder.WinPath("a.doc"), nullptr, kOpenMode, nullptr, 0, storage.Out()),
        S_OK);
    EXPECT_EQ(log.Count("has no form in code page 1251"), 1u) << log.All();
    // Three are left of four elements: two streams and the storage. A name that cannot be written
    // in 1251 costs only its own stream, not the whole file.
    EXPECT_EQ(Elements(storage.Get()).size(), 3u) << "the unnamable stream is left out";

    struct Case {
        const char* name;
        std::string streamName;
        DWORD mode;
        HRESULT status;
        std::string content;
    };
    // Names are matched without regard to case, Cyrillic included, and a storage of the right name
    // does not count as a stream. The 0x1 bit asks for writing, which is refused even though the
    // stream exists.
    const std::vector<Case> cases = {
        {"exact name", "WordDocument", kStreamMode, S_OK, "word"},
        {"other case", "WORDDOCUMENT", kStreamMode, S_OK, "word"},
        {"Cyrillic in other case", "\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2", kStreamMode, S_OK,
         "cyrillic"},
        {"a storage is no stream", "ObjectPool", kStreamMode, STG_E_FILENOTFOUND, ""},
        {"missing", "1Table", kStreamMode, STG_E_FILENOTFOUND, ""},
        {"write access", "WordDocument", kStreamMode | 0x1, STG_E_ACCESSDENIED, ""},
    };
    for (const Case& c : cases) {
        Ref<IStream> stream;
        EXPECT_EQ(storage->OpenStream(c.streamName, nullptr, c.mode, 0, stream.Out()), c.status)
            << c.name;
        if (c.status == S_OK && stream.Get())
            EXPECT_EQ(ReadAll(stream.Get(), 3), c.content) << c.name;
        else
            EXPECT_EQ(stream.Get(), nullptr) << c.name;
    }

    Ref<IStream> stream;
    ASSERT_EQ(storage->OpenStream("WordDocument", nullptr, kStreamMode, 0, stream.Out()), S_OK);
    // Releases the storage while the stream is still held; the read below works only if the stream
    // keeps what it needs alive.
    storage.Reset();
    EXPECT_EQ(ReadAll(stream.Get(), 100), "word") << "a stream keeps its file open";
}

TEST(StructuredStorage, RefusesDamagedFiles) {
    // Tells which call must refuse the file. Faults in the header and in the directory tree show
    // when the file is opened. Faults in the chain of one stream show when that stream is opened,
    // before anything is read from it.
    enum Stage { AtOpen, AtStream };
    struct Case {
        const char* name;
        std::string file;
        Stage stage;
        HRESULT status;
        // A part of the expected log line, so that a file refused for the wrong reason fails the
        // test even when the status matches.
        std::string fault;
        uint64_t size = 0; // when larger than the file's bytes: a hole up to it follows them
    };
    // The document of 9000 bytes is over the cutoff, so damage to it is met on the regular FAT's
    // path.
    auto build = [](CompoundDamage damage, uint64_t forgedSize = 0, unsigned shift = 9,
                    size_t documentSize = 9000) {
        CompoundOptions options;
        options.damage = damage;
        options.forgedSize = forgedSize;
        options.sectorShift = shift;
        return BuildCompoundFile(
            {{u"WordDocument", Pattern(documentSize, 1)}, {u"1Table", Pattern(700, 2)}}, options);
    };
    const std::string sound = build(CompoundDamage::None);
    const std::string sound4 = build(CompoundDamage::None, 0, 12);
    auto sparse = [](uint64_t size) {
        return BuildSparseCompoundFile(
            {{u"1Table", Pattern(700, 2)}, {u"WordDocument", "w", size - 1}});
    };
    // 109 FAT sectors cover 109 * 128 * 512 = 7143424 bytes, so 7500000 needs a DIFAT sector. The
    // second file passes the 15466496 bytes that 236 FAT sectors cover and so needs two, linked to
    // each other.
    const SparseCompoundFile withDifat = sparse(7500000);
    const SparseCompoundFile withDifatChain = sparse(16500000);
    // Offset 68 holds the number of the first DIFAT sector, which the loop case needs to make that
    // sector point at itself.
    const size_t firstDifatSector =
        GetLE32(reinterpret_cast<const uint8_t*>(withDifatChain.head.data()) + 68);
    // Here the document has 700 bytes and lives in the mini stream, so opening it goes through the
    // mini FAT and the root entry's own chain.
    const std::string miniFirst =
        BuildCompoundFile({{u"WordDocument", Pattern(700, 1)}, {u"1Table", Pattern(9000, 2)}}, {});
    auto miniDamaged = [](CompoundDamage damage, uint64_t forgedSize = 0) {
        CompoundOptions options;
        options.damage = damage;
        options.forgedSize = forgedSize;
        return BuildCompoundFile(
            {{u"WordDocument", Pattern(700, 1)}, {u"1Table", Pattern(9000, 2)}}, options);
    };
    // Some numbers are derived. Sector n ends at (n + 2) * 512 and a DIFAT sector keeps its link
    // in the last 4 bytes, hence the offset in the loop case. Entry 3 is unused because the root
    // and two streams fill only entries 0 to 2 of a sector that holds four. A forged size of 10024
    // outruns the chain for 9000 bytes, which has 18 sectors or 9216 bytes, yet stays below the
    // file's size, so it is found at the stream. A size of 5000 moves a mini stream over the
    // cutoff, and its start is looked up in the wrong table.
    const std::vector<Case> cases = {
        {"not a compound file", "{\\rtf1 Hello}", AtOpen, STG_E_FILEALREADYEXISTS, "no signature"},
        {"an empty file", "", AtOpen, STG_E_FILEALREADYEXISTS, "no signature"},
        {"header cut short", sound.substr(0, 300), AtOpen, STG_E_INVALIDHEADER,
         "shorter than a header"},
        {"nothing past the header", sound.substr(0, 512), AtOpen, STG_E_DOCFILECORRUPT,
         "holds no sector"},
        {"cut inside a stream", sound.substr(0, sound.size() - 2048), AtStream,
         STG_E_DOCFILECORRUPT, ", outside the file"},
        {"cut inside a stream's last sector", sound.substr(0, sound.size() - 400), AtStream,
         STG_E_DOCFILECORRUPT, "runs past the end of the file"},
        {"bad sector shift", Poke16(sound, 30, 10), AtOpen, STG_E_INVALIDHEADER,
         "version 3 with sector shift 10"},
        {"version 3 with 4096-byte sectors", Poke16(sound4, 26, 3), AtOpen, STG_E_INVALIDHEADER,
         "version 3 with sector shift 12"},
        {"byte order", Poke16(sound, 28, 0xFEFF), AtOpen, STG_E_INVALIDHEADER, "byte order mark"},
        {"mini sector shift", Poke16(sound, 32, 7), AtOpen, STG_E_INVALIDHEADER,
         "mini sector shift 7"},
        {"mini stream cutoff", Poke32(sound, 56, 8192), AtOpen, STG_E_INVALIDHEADER,
         "mini stream cutoff 8192"},
        {"no FAT", Poke32(sound, 44, 0), AtOpen, STG_E_DOCFILECORRUPT, "counts 0 FAT sectors"},
        {"FAT sector outside the file", Poke32(sound, 76, 5000), AtOpen, STG_E_DOCFILECORRUPT,
         "FAT sector 0 is sector 5000, outside the file"},
        {"DIFAT shorter than the FAT", Poke32(withDifat.head, 72, 0), AtOpen, STG_E_DOCFILECORRUPT,
         "the DIFAT ends after 109 of", withDifat.size},
        {"DIFAT loop",
         Poke32(withDifatChain.head, (firstDifatSector + 2) * 512 - 4,
                static_cast<uint32_t>(firstDifatSector)),
         AtOpen, STG_E_DOCFILECORRUPT, "the DIFAT loops back to sector", withDifatChain.size},
        {"FAT cycle", build(CompoundDamage::FatCycle), AtStream, STG_E_DOCFILECORRUPT,
         "loops back to sector"},
        {"mini FAT cycle", miniDamaged(CompoundDamage::FatCycle), AtStream, STG_E_DOCFILECORRUPT,
         "loops back to mini sector"},
        {"sector outside the file", build(CompoundDamage::SectorPastEnd), AtStream,
         STG_E_DOCFILECORRUPT, ", outside the file"},
        {"mini sector outside the mini stream", miniDamaged(CompoundDamage::SectorPastEnd),
         AtStream, STG_E_DOCFILECORRUPT, "outside the mini stream"},
        {"size longer than its chain", build(CompoundDamage::ForgedSize, 9000 + 1024), AtStream,
         STG_E_DOCFILECORRUPT, "is longer than its chain"},
        {"size longer than its mini chain", miniDamaged(CompoundDamage::ForgedSize, 2000), AtStream,
         STG_E_DOCFILECORRUPT, "is longer than its chain in the mini stream"},
        {"mini stream moved to the FAT by its size", miniDamaged(CompoundDamage::ForgedSize, 5000),
         AtStream, STG_E_DOCFILECORRUPT, "holds the marker 0xFFFFFFFD"},
        {"size longer than the file", build(CompoundDamage::ForgedSize, 1 << 20), AtOpen,
         STG_E_DOCFILECORRUPT, "claims 1048576 bytes, more than the file's"},
        {"size of 2^63", build(CompoundDamage::ForgedSize, uint64_t{1} << 63, 12), AtOpen,
         STG_E_DOCFILECORRUPT, "claims 9223372036854775808 bytes"},
        {"directory tree loop", build(CompoundDamage::DirectoryLoop), AtOpen, STG_E_DOCFILECORRUPT,
         "the directory tree loops back to entry"},
        {"child pointing at the root", Poke32(sound, EntryOffset(sound, 0) + 76, 0), AtOpen,
         STG_E_DOCFILECORRUPT, "loops back to entry 0"},
        {"child past the directory", Poke32(sound, EntryOffset(sound, 0) + 76, 5000), AtOpen,
         STG_E_DOCFILECORRUPT, "the directory ends before directory entry 5000"},
        {"unused entry in the tree", Poke32(sound, EntryOffset(sound, 0) + 76, 3), AtOpen,
         STG_E_DOCFILECORRUPT, "directory entry 3 in the root's tree has the type 0"},
        {"no root", Poke16(sound, EntryOffset(sound, 0) + 66, 1), AtOpen, STG_E_DOCFILECORRUPT,
         "directory entry 0 is not the root"},
        {"odd name length", Poke16(sound, EntryOffset(sound, 1) + 64, 65), AtOpen,
         STG_E_DOCFILECORRUPT, "name length of 65"},
        {"mini stream longer than the file",
         Poke32(miniFirst, EntryOffset(miniFirst, 0) + 120, 0x7FFFFFFF), AtOpen,
         STG_E_DOCFILECORRUPT, "the mini stream claims"},
        {"mini stream longer than its chain",
         Poke32(miniFirst, EntryOffset(miniFirst, 0) + 116, 0xFFFFFFFE), AtStream,
         STG_E_DOCFILECORRUPT, "the mini stream is longer than its chain"},
    };
    for (const Case& c : cases) {
        TempProgramFolder folder;
        // A row without a size has 0 here, and the larger value keeps such a file at its own
        // length instead of cutting it to nothing.
        WriteSparse(folder, "a.doc", {c.file, std::max<uint64_t>(c.size, c.file.size())});
        const std::string path = folder.WinPath("a.doc");
        LogCapture log;
        Ref<IStorage> storage;
        const HRESULT opened = StgOpenStorage(path, nullptr, kOpenMode, nullptr, 0, storage.Out());
        if (c.stage == AtOpen) {
            EXPECT_EQ(opened, c.status) << c.name;
            EXPECT_EQ(storage.Get(), nullptr) << c.name;
        } else {
            // Stops the case when the file is refused too early, since there would be no storage
            // to open the stream from.
            ASSERT_EQ(opened, S_OK) << c.name << "\n" << log.All();
            Ref<IStream> stream;
            EXPECT_EQ(storage->OpenStream("WordDocument", nullptr, kStreamMode, 0, stream.Out()),
                      c.status)
                << c.name;
            EXPECT_EQ(stream.Get(), nullptr) << c.name;
        }
        // One refusal gives exactly one log line, and it must name both the file and the fault.
        // For the stream cases this also means that opening the file logged nothing.
        ASSERT_EQ(log.lines.size(), 1u) << c.name << "\n" << log.All();
        EXPECT_NE(log.lines[0].find(path), std::string::npos) << c.name << ": " << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.fault), std::string::npos) << c.name << ": " << log.lines[0];
    }
}

TEST(StructuredStorage, RefusesWhatItCannotOpen) {
    TempProgramFolder folder;
    folder.MakeDir("folder.doc");
    folder.WriteFile("a.doc", BuildCompoundFile({{u"WordDocument", "word"}}));
    struct Case {
        const char* name;
        std::string path;
        DWORD mode;
        HRESULT status;
    };
    // A missing folder in the path gives the same status as a missing file. The 0x2 bit asks for
    // reading and writing, which is refused although the file itself is sound.
    const std::vector<Case> cases = {
        {"missing file", folder.WinPath("none.doc"), kOpenMode, STG_E_FILENOTFOUND},
        {"missing folder", folder.WinPath("none\\a.doc"), kOpenMode, STG_E_FILENOTFOUND},
        {"a folder", folder.WinPath("folder.doc"), kOpenMode, STG_E_ACCESSDENIED},
        {"writing", folder.WinPath("a.doc"), kOpenMode | 0x2, STG_E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Ref<IStorage> storage;
        EXPECT_EQ(StgOpenStorage(c.path, nullptr, c.mode, nullptr, 0, storage.Out()), c.status)
            << c.name;
        EXPECT_EQ(storage.Get(), nullptr) << c.name;
        // The log line must carry the path as the caller gave it, and appear just once.
        EXPECT_EQ(log.Count(c.path), 1u) << c.name << "\n" << log.All();
    }
    // With no place to put the storage, the call must return a status and not write through the
    // null pointer.
    EXPECT_EQ(StgOpenStorage(folder.WinPath("a.doc"), nullptr, kOpenMode, nullptr, 0, nullptr),
              STG_E_INVALIDPOINTER);
}

TEST(StructuredStorage, ReadsAtMost64MiBOfAStream) {
    TempProgramFolder folder;
    CompoundOptions options;
    options.sectorShift = 12;
    // The stream is 5004 bytes over the limit: 4 bytes of text and a tail of zeros 5000 longer
    // than the limit.
    const CompoundStream document{u"WordDocument", "head", STORAGE_STREAM_READ_LIMIT + 5000};
    WriteSparse(folder, "big.doc", BuildSparseCompoundFile({document}, options));
    LogCapture log;
    Ref<IStorage> storage;
    ASSERT_EQ(
        StgOpenStorage(folder.WinPath("big.doc"), nullptr, kOpenMode, nullptr, 0, storage.Out()),
        S_OK);
    const std::vector<STATSTG> elements = Elements(storage.Get());
    ASSERT_EQ(elements.size(), 1u);
    // The listing already reports the shortened size, so a caller that sizes its buffer by cbSize
    // agrees with what can be read.
    EXPECT_EQ(elements[0].cbSize, STORAGE_STREAM_READ_LIMIT);
    Ref<IStream> stream;
    ASSERT_EQ(storage->OpenStream("WordDocument", nullptr, kStreamMode, 0, stream.Out()), S_OK);
    EXPECT_EQ(log.Count("only its first 67108864 are read"), 1u) << log.All();
    // The 4 bytes of "head" and the zeros add up to exactly the limit, so ReadsBack fails if the
    // stream ends a byte early or late.
    const CompoundStream readable{u"WordDocument", "head", STORAGE_STREAM_READ_LIMIT - 4};
    EXPECT_TRUE(ReadsBack(stream.Get(), readable, 1 << 20));
}

// The one test here on a document that the test writer did not build, so a mistake shared by
// writer and reader would show.
TEST(StructuredStorage, OpensAWord97DocumentOfAnOfficeSuite) {
    const std::string document = ReadFixture("word97-two-paragraphs.doc");
    ASSERT_FALSE(document.empty()) << "fixture missing";
    TempProgramFolder folder;
    folder.WriteFile("word97.doc", document);
    Ref<IStorage> storage;
    ASSERT_EQ(
        StgOpenStorage(folder.WinPath("word97.doc"), nullptr, kOpenMode, nullptr, 0, storage.Out()),
        S_OK);
    std::vector<std::string> names;
    for (const STATSTG& element : Elements(storage.Get()))
        names.push_back(element.pwcsName);
    EXPECT_NE(std::find(names.begin(), names.end(), "WordDocument"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "1Table"), names.end());
    Ref<IStream> stream;
    ASSERT_EQ(storage->OpenStream("WordDocument", nullptr, kStreamMode, 0, stream.Out()), S_OK);
    const std::string bytes = ReadAll(stream.Get(), 4096);
    // Makes sure that the start of the stream is there before the magic number is read from its
    // first two bytes.
    ASSERT_GE(bytes.size(), 0x200u);
    EXPECT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(bytes.data())), 0xA5EC)
        << "the file information block's magic number";
    const std::string text = "Kestrova fixture";
    std::string wide;
    // Builds the little-endian 16-bit form, each ASCII letter followed by a zero byte. The braces
    // make a string of two characters, which keeps that zero.
    for (char c : text)
        wide += std::string{c, '\0'};
    EXPECT_NE(bytes.find(wide), std::string::npos) << "the text, in a 16-bit piece";
}

} // namespace
