// The COM class KyUniconvImpl: the universal converter, for documents of any other type. It
// does not read the format: it pulls the runs of printable text out of the bytes and drops
// the runs that look like noise. Made for each command (DS_TEMPORY); its Fetch answers at once
// and never stamps the set.
#pragma once

#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyEngineClass.h"

#include <string>
#include <string_view>

struct KyDocumentFile;

class KyUniconvImpl : public KyEngineClass<KyDocDataSource> {
public:
    KyUniconvImpl() : KyEngineClass<KyDocDataSource>(32) {
        engine_.SetSelectHandler([this](KyDataSet* set) { return OnSelect(set); });
    }

    int32_t Fetch(KyDataSet*, int32_t) override { return 1; }

private:
    // The document's record: NAME, FOLDER, DATE, TIME, SIZE, DT, and TXT = ExtractWords. The
    // answer is not marked complete. 1, or 0 when the file cannot be opened.
    int OnSelect(KyDataSet* set);
};

// How a document's bytes are read into runs.
enum UniconvReadMode : int {
    ReadModeNone = 0,      // the file cannot be read
    ReadModeDosText = 1,   // DOS text: 8-bit, Cyrillic letters of code page 866 end runs
    ReadModeAnyFile = 2,   // 8-bit or UTF-16 ASCII
    ReadModeWordFile = 3,  // a compound file named .DOC: as 2, with the Word filters
    ReadModeExcelFile = 4, // a compound file named .XLS: as 2, with the Word filters
    ReadModeHtml = 5,      // .HTM, .HTML, .SHTML: as 2, tags skipped
};

// Reads the document (its first 64 MiB at most) and chooses its mode from its extension, its
// first bytes and the statistics of its first 1000 bytes.
UniconvReadMode SelectReadMode(const std::string& path, KyDocumentFile& document);

// The document's accepted runs, each followed by a blank; empty when it cannot be read.
std::string ExtractWords(const std::string& path);

// Whether a run is kept: not empty, no "@" without a "." after it, no character five times in
// a row; in a Word or Excel file also no field code (TOC1..., REF1...), no OCR marker and no
// run made mostly of its first or second character.
bool AcceptWord(std::string_view run, UniconvReadMode mode);
