/*
 * Supplies the default answers of a data source, where opening, closing and describing mark the
 * answer complete and GetFlags reports that mark as DS_COMPLETE.
 */
#include "DataSources/KyCustomDataSource.h"

#include "kernel/KyFlags.h"

int32_t KyCustomDataSource::Open(const char*) {
    complete_ = true;
    return 1;
}

int32_t KyCustomDataSource::Close() {
    complete_ = true;
    return 1;
}

int32_t KyCustomDataSource::GetFlags() {
    return flagsWord_ | (complete_ ? DS_COMPLETE : 0);
}

int32_t KyCustomDataSource::Fetch(KyDataSet* set, int32_t) {
    if (!set)
        return 0;
    set->Flags = GetFlags();
    return 1;
}

int32_t KyCustomDataSource::ReleaseDataSet(KyDataSet* set) {
    if (set) {
        delete set->Records;
        // Cleared so that a second release deletes a null pointer, which does nothing.
        set->Records = nullptr;
    }
    return 1;
}

void KyCustomDataSource::DescribeInfo(KyDataSet* set, const std::string& table, int tableFlags,
                                      const std::vector<std::pair<std::string, int>>& fields) {
    set->RowWidth = 2;
    // An empty name asks for the table list, the table's own name for its fields; a set with
    // another name keeps its Records.
    if (set->Name.empty()) {
        set->Records = new KyRecBlock("Name,Type");
        set->Records->AddInfoRow(table, tableFlags);
        set->Flags = flagsWord_;
    } else if (set->Name == table) {
        set->Records = new KyRecBlock("Name,Type");
        for (const auto& [name, flags] : fields)
            set->Records->AddInfoRow(name, flags);
    }
    complete_ = true;
}
