// The COM class KyMSWordImpl: the Word document converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyMSWordImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyMSWordImpl() : KyEngineClass<KyDocDataSource>(16) {
        engine_.SetSelectHandler([this](KyDataSet* set) { return OnSelect(set); });
    }

private:
    // The document's record: NAME, FOLDER, DATE, TIME, SIZE, DT, and TXT = the text of its
    // WordDocument stream with the field codes blanked (empty when the stream is missing or
    // encrypted); marks the answer complete. 1, or 0 when the file cannot be opened or is not
    // a compound file.
    int OnSelect(KyDataSet* set);
};
