/*
 * Marks a line by its first record's ID or keeps its text; while the known documents are not
 * usable, every line is kept as text.
 */
#include "core/KyListedLines.h"

#include "core/KyKnownDocuments.h"

bool KyListedLines::Insert(const std::string& line, uint32_t& stored) {
    const uint32_t id = known_.Usable() ? known_.FirstWithLine(line) : 0;
    stored = id;
    if (id == 0)
        return others_.insert(line).second;
    if (byId_.size() <= id)
        byId_.resize(size_t{id} + 1, false);
    if (byId_[id])
        return false;
    byId_[id] = true;
    return true;
}
