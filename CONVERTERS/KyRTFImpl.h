// The COM class KyRTFImpl: the RTF converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyRTFImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyRTFImpl() : KyEngineClass<KyDocDataSource>(16) {}
};
