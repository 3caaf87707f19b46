// The COM class KyHtmlImpl: the HTML converter.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

class KyHtmlImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyHtmlImpl() : KyEngineClass<KyDocDataSource>(16) {
        engine_.SetSelectHandler([this](KyDataSet* set) { return OnSelect(set); });
    }

private:
    // The page's record: NAME, FOLDER, DATE, TIME, DT, SIZE, TXT = title, "\n", body, and
    // TITLE when the page has a title. 1, or 0 when the file cannot be read.
    int OnSelect(KyDataSet* set);
};
