// The engine of the converters: table tbDoc, one document (the Desc condition) in, one
// record "RData" of fields out.
#pragma once

#include "DataSources/KyCustomDataSource.h"

class KyDocDataSource : public KyCustomDataSource {
public:
    using KyCustomDataSource::KyCustomDataSource;

    // CMD_INFO, or a SELECT of RData WHERE Desc=<path> answered by the handler; 0x100005
    // without a Desc or without RData in the field list.
    int32_t Execute(KyDataSet* set) override;

    // The value of the condition of that name, or an empty text.
    static std::string FieldValue(const KyRecBlock* where, const std::string& name);
};
