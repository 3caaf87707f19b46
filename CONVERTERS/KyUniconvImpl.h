// The COM class KyUniconvImpl: the universal converter, for documents of any other type.
// Made for each command (DS_TEMPORY); its Fetch answers at once and never stamps the set.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyUniconvImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyUniconvImpl() : KyEngineClass<KyDocDataSource>(32) {}

    int32_t Fetch(KyDataSet*, int32_t) override { return 1; }
};
