// The engine of the listing sources: table tbDescs, one folder or container in (the Name,
// Type, Desc, Data1 and Data2 conditions), one row per entry out. Handlers add their fields
// through AddField, which keeps only the fields the request names.
#pragma once

#include "DataSources/KyCustomDataSource.h"

class KyDescDataSource : public KyCustomDataSource {
public:
    using KyCustomDataSource::KyCustomDataSource;

    int32_t Execute(KyDataSet* set) override;

    // While a SELECT runs: a field added to the answer when the field list names it or "*".
    void AddField(const std::string& name, const std::string& value);

    const std::string& Type() const { return type_; }
    const std::string& Desc() const { return desc_; }
    const std::string& Data1() const { return data1_; }
    const std::string& Data2() const { return data2_; }

private:
    std::string type_, desc_, data1_, data2_;
    KyDataSet* running_ = nullptr;
    bool allFields_ = false; // the running set asks for every field ("*")
};
