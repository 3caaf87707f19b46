// The COM class KyTextImpl: the plain-text converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyTextImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyTextImpl() : KyEngineClass<KyDocDataSource>(16) {}
};
