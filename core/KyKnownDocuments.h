// What an update knows of a zone's stored documents, read once at the start of its walk: the
// descriptor line and stored date of every active record, and which records the zone's index
// holds a key for. The walk's check of a listed document then asks the zone nothing; a read
// that fails leaves it to ask per document, as a damaged zone needs.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KyDataModule;

class KyKnownDocuments {
public:
    struct Record {
        int Id = 0;
        // The stored DATE, a blank and the stored TIME; none when they could not be read.
        std::optional<std::string> When;
    };

    // False, with nothing kept, when the store or the index could not answer whole, or when
    // the dictionary has no wildcard to ask the index for every key by.
    bool Read(KyDataModule& module, int zc, const std::string& wildcard);
    void Clear();
    bool Usable() const { return usable_; }
    // Whether the index's answer for the key of a line is among those read: every key the
    // zone makes starts with a digit.
    static bool Covers(const std::string& key);
    // The records with the line whose key the index holds, in ID order.
    std::vector<Record> Indexed(const std::string& line) const;
    // The line of an active record, or none.
    const std::string* LineOf(int id) const;
    // Every active record whose key the index holds, in ID order.
    std::vector<Record> Records() const;

private:
    bool IsIndexed(int id) const;

    bool usable_ = false;
    std::unordered_map<std::string, std::vector<Record>> byLine_;
    std::vector<const std::string*> lineOf_; // by ID, into byLine_'s keys
    std::vector<bool> indexed_;              // by ID
};
