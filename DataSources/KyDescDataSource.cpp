/*
 * Answers a listing request by copying its conditions into members, then running the handler,
 * which hands its fields back through AddField. The set being filled is held in running_ only
 * during that call, so one object serves one SELECT at a time.
 */
#include "DataSources/KyDescDataSource.h"

#include "DataSources/KyDocDataSource.h"
#include "kernel/KyFlags.h"

int32_t KyDescDataSource::Execute(KyDataSet* set) {
    if (!set)
        return 0;
    SetComplete(false);
    if (set->Command == CMD_INFO) {
        DescribeInfo(set, "tbDescs", CMD_SELECT,
                     {{"Name", FIELD_STRING},
                      {"Desc", FIELD_STRING},
                      {"Type", FIELD_STRING},
                      {"Data1", FIELD_STRING},
                      {"Data2", FIELD_STRING}});
        set->Flags = GetFlags();
        return 1;
    }
    if (set->Command != CMD_SELECT || !HasHandler())
        return 0;
    const KyRecBlock* where = set->Where.get();
    requestName_ = KyDocDataSource::FieldValue(where, "Name");
    type_ = KyDocDataSource::FieldValue(where, "Type");
    desc_ = KyDocDataSource::FieldValue(where, "Desc");
    data1_ = KyDocDataSource::FieldValue(where, "Data1");
    data2_ = KyDocDataSource::FieldValue(where, "Data2");
    set->Records = new KyRecBlock();
    running_ = set;
    // Asked once, not for every field of every row a listing adds.
    allFields_ = set->Fields && set->Fields->Find("*");
    const int result = RunHandler(set);
    // From here on AddField ignores calls, so nothing is written through a pointer to a finished
    // set.
    running_ = nullptr;
    if (result == 1) {
        set->ComputeRowWidth();
    } else {
        // Any result but 1 drops the rows added so far; the result itself still reaches the caller
        // unchanged.
        SetComplete(true);
        ReleaseDataSet(set);
    }
    set->Flags = GetFlags();
    return result;
}

void KyDescDataSource::AddField(const std::string& name, const std::string& value) {
    if (!running_ || !running_->Records)
        return;
    const KyRecBlock* fields = running_->Fields.get();
    // When only Name and Type are requested, a Data1 value is dropped here.
    if (allFields_ || (fields && fields->Find(name)))
        running_->Records->AddValue(name, value);
}
