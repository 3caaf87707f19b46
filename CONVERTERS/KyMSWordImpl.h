// The COM class KyMSWordImpl: the Word document converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyMSWordImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyMSWordImpl() : KyEngineClass<KyDocDataSource>(16) {}
};
