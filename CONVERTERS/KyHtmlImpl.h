// The COM class KyHtmlImpl: the HTML converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyHtmlImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyHtmlImpl() : KyEngineClass<KyDocDataSource>(16) {}
};
