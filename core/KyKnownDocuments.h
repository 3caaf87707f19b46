// What an update knows of a zone's stored documents, read once at the start of its walk: the
// descriptor line and stored date of every active record, and which records the zone's index
// holds a key for. The walk's check of a listed document then asks the zone nothing; a read
// that fails leaves it to ask per document, as a damaged zone needs. The store is read a
// window of documents at a time and only the two texts of each are kept, side by side in one
// arena, so what the walk holds grows by little more than the lines themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KyDataModule;

class KyKnownDocuments {
public:
    struct Record {
        int Id = 0;
        // The stored DATE, a blank and the stored TIME; none when they could not be read.
        std::optional<std::string> When;
    };

    // Documents whose records one select holds: a few megabytes, whatever the zone's size.
    static constexpr uint32_t kWindow = 4096;

    // Tests take small windows, to cross them with a few documents.
    explicit KyKnownDocuments(uint32_t window = kWindow) : window_(window) {}

    // False, with nothing kept, when the store or the index could not answer whole, or when
    // the dictionary has no wildcard to ask the index for every key by. The index is asked on
    // a connection of its own to the zone, closed before the store is read through zc, so
    // that what the index maps for its lookups is let go before the lines are gathered.
    bool Read(KyDataModule& module, const std::string& zone, int zc, const std::string& wildcard);
    void Clear();
    bool Usable() const { return usable_; }
    // Whether the index's answer for the key of a line is among those read: every key the
    // zone makes starts with a digit.
    static bool Covers(const std::string& key);
    // The records with a line whose key the index holds, in ID order, from the line's first
    // active record (FirstWithLine), so that a line already looked up is not hashed again.
    std::vector<Record> Indexed(uint32_t first) const;
    // The line of an active record, or none; valid until the next Read or Clear.
    std::optional<std::string_view> LineOf(int id) const;
    // Every active record whose key the index holds, in ID order.
    std::vector<int> IndexedIds() const;
    // An active record by its ID.
    Record RecordOf(int id) const;
    // The first active record with the line, 0 when none has it.
    uint32_t FirstWithLine(std::string_view line) const;

private:
    // Where a record's line and date lie in the arena, the date right after the line.
    struct Known {
        uint32_t At = 0;
        uint32_t LineLength = 0;
        uint32_t WhenLength = 0;
        uint32_t NextSameLine = 0; // the next ID with the same line, 0 after the last
        uint16_t Block = 0;
        bool Stored = false;
    };

    bool ReadKeys(KyDataModule& module, const std::string& zone, const std::string& wildcard);
    bool ReadWindow(KyDataModule& module, int zc, uint32_t first, uint32_t last);
    // Room for a text of the size at the end of the arena; false past what a Known can name.
    bool MakeRoom(size_t size);
    void MakeLineTable();
    std::string_view LineAt(const Known& known) const;
    bool IsIndexed(uint32_t id) const;

    uint32_t window_;
    bool usable_ = false;
    // Blocks that are filled and never grown, so that taking a text never copies those before.
    std::vector<std::string> arena_;
    std::vector<Known> known_;     // by ID
    std::vector<uint32_t> byLine_; // open addressing on the line's hash: IDs, 0 for a free slot
    std::vector<bool> indexed_;    // by ID
};
