// The index server's description; its files and word lists arrive with the index blocks.
#include "DataSources/KyDataServerImpl.h"

#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"

KyDataServerImpl::KyDataServerImpl() { Flags = DS_PERSISTENT; }
KyDataServerImpl::~KyDataServerImpl() = default;
int32_t KyDataServerImpl::Close() { return 1; }
int32_t KyDataServerImpl::GetFlags() { return Flags | DS_COMPLETE; }

int32_t KyDataServerImpl::Execute(KyDataSet* set) {
    if (!set || set->Command != CMD_INFO)
        return 0;
    set->RowWidth = 2;
    if (set->TableName.empty() && set->Name.empty()) {
        set->Flags = Flags;
        set->Records = new KyRecBlock("Name,Type");
        set->Records->AddInfoRow("tbIndex", CMD_SELECT | CMD_INSERT);
    }
    set->Flags |= DS_COMPLETE;
    return 1;
}

int32_t KyDataServerImpl::Fetch(KyDataSet* set, int32_t) {
    if (set)
        set->Flags = GetFlags();
    return 1;
}

int32_t KyDataServerImpl::Open(const char*) { return 1; }

int32_t KyDataServerImpl::ReleaseDataSet(KyDataSet* set) {
    if (set) {
        delete set->Records;
        set->Records = nullptr;
        delete set->IDs;
        set->IDs = nullptr;
    }
    return 1;
}
