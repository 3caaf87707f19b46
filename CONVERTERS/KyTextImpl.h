// The COM class KyTextImpl: the plain-text converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyTextImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyTextImpl() : KyEngineClass<KyDocDataSource>(16) {
        engine_.SetSelectHandler([this](KyDataSet* set) { return OnSelect(set); });
    }

private:
    // The file's record: NAME, FOLDER, DATE, TIME, DT, SIZE, and TXT = its text in 1251
    // (TextFileToAnsi) and CHARSET = the charset it was read in. 1, or 0 when the file cannot
    // be read.
    int OnSelect(KyDataSet* set);
};
