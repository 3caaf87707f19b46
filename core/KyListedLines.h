// The descriptor lines a preview has listed, so that a document two include folders lead to
// is listed once. A line the zone already stores is marked by the ID of its first record, one
// bit a document; only lines the zone does not know are kept as texts.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class KyKnownDocuments;

class KyListedLines {
public:
    explicit KyListedLines(const KyKnownDocuments& known) : known_(known) {}
    // False when the line was listed before. stored: the first active record with the line
    // (KyKnownDocuments::FirstWithLine), 0 when the zone stores none.
    bool Insert(const std::string& line, uint32_t& stored);

private:
    const KyKnownDocuments& known_;
    std::vector<bool> byId_;
    std::unordered_set<std::string> others_;
};
