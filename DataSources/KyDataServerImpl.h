// The COM class KyDataServer44: a zone's full-text index server. It adds the words of a
// document to the zone's index blocks (CMD_INSERT) and gives the IDs of the documents that
// hold a word or a word prefix (CMD_SELECT).
#pragma once

#include "kernel/IKyDataSource.h"
#include "kernel/KyObject.h"
#include "platform/com/ComServer.h"

class KyDataServerImpl : public ComObject<IKyDataSource, IID_IKyDataSource>, public KyObject {
public:
    KyDataServerImpl();
    ~KyDataServerImpl() override;

    int32_t Close() override;
    int32_t GetFlags() override;
    int32_t Execute(KyDataSet* set) override;
    int32_t Fetch(KyDataSet* set, int32_t row) override;
    int32_t Open(const char* settings) override;
    int32_t ReleaseDataSet(KyDataSet* set) override;
};
