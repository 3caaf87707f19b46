// The COM class KyFilesImpl: the file-system source (drives, folders and files as rows).
#pragma once

#include "DataSources/KyDescDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyFilesImpl : public KyEngineClass<KyDescDataSource> {
public:
    KyFilesImpl() : KyEngineClass<KyDescDataSource>(18) {}
};
