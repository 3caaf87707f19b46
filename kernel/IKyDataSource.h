// The interface of every data source: the record store, a zone's index server, the listing
// sources and the converters. Drivers run in the caller's process and write their answer
// into the result set they are handed.
#pragma once

#include "platform/com/ComTypes.h"

#include <cstdint>

class KyDataSet;

extern const IID IID_IKyDataSource;
extern const GUID LIBID_kyDataSource;

class IKyDataSource : public IUnknown {
public:
    // Ends the driver's work (files closed, indexing mode left).
    virtual int32_t Close() = 0;
    // DS_ flags: DS_COMPLETE when nothing more is to come, DS_CACHED to be kept.
    virtual int32_t GetFlags() = 0;
    virtual int32_t Execute(KyDataSet* set) = 0;
    // Further rows from row on; DS_COMPLETE in the set's Flags when none remain.
    virtual int32_t Fetch(KyDataSet* set, int32_t row) = 0;
    // The kernel init text, a line feed and "Alias=<alias>"; NUL-terminated 1251 text.
    virtual int32_t Open(const char* settings) = 0;
    // Frees what the driver put into the set (Records, IDs) and clears those fields.
    virtual int32_t ReleaseDataSet(KyDataSet* set) = 0;

protected:
    ~IKyDataSource() = default;
};
