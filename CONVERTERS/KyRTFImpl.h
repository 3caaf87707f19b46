// The COM class KyRTFImpl: the RTF converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyRTFImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyRTFImpl() : KyEngineClass<KyDocDataSource>(16) {
        engine_.SetSelectHandler([this](KyDataSet* set) { return OnSelect(set); });
    }

private:
    // The document's record: NAME, FOLDER, DATE, TIME, SIZE, DT, and TXT = the rich-edit
    // control's lines (empty when it cannot load the file). 1, or 0 when the file cannot be
    // opened.
    int OnSelect(KyDataSet* set);
};
