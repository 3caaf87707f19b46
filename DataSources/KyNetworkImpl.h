// The COM class KyNetworkImpl: the network source (providers, servers and shares as rows).
#pragma once

#include "DataSources/KyDescDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyNetworkImpl : public KyEngineClass<KyDescDataSource> {
public:
    KyNetworkImpl() : KyEngineClass<KyDescDataSource>(18) {}
};
