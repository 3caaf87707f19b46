/*
 * Turns a SELECT on one document into a handler run: the Desc condition goes into requestName_, a
 * new RData record is created, and the handler's result is returned unchanged.
 */
#include "DataSources/KyDocDataSource.h"

#include "kernel/KyFlags.h"

namespace {
constexpr int kNothingToWorkOn = 0x100005;
}

std::string KyDocDataSource::FieldValue(const KyRecBlock* where, const std::string& name) {
    // A missing block, a missing condition and an empty value all give the same empty text.
    const KyRecString* field = where ? where->Find(name) : nullptr;
    return field ? field->Value : std::string();
}

int32_t KyDocDataSource::Execute(KyDataSet* set) {
    if (!set)
        return 0;
    SetComplete(false);
    if (set->Command == CMD_INFO) {
        DescribeInfo(set, "tbDoc", CMD_SELECT, {{"Desc", FIELD_STRING}, {"RData", FIELD_RDATA}});
        set->Flags |= DS_COMPLETE;
        return 1;
    }
    if (set->Command != CMD_SELECT || !HasHandler())
        return 0;
    requestName_ = FieldValue(set->Where.get(), "Desc");
    // Tested before the record is created, so this return has nothing to release.
    if (requestName_.empty() || !set->Fields || !set->Fields->Find("RData"))
        return kNothingToWorkOn;
    set->Records = new KyRecBlock("RData");
    const int result = RunHandler(set);
    if (result != 1) {
        ReleaseDataSet(set); // the partial record is dropped
        SetComplete(true);
    }
    set->Flags = GetFlags();
    return result;
}
