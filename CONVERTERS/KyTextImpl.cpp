#include "CONVERTERS/KyTextImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyTextCodePage.h"

int KyTextImpl::OnSelect(KyDataSet* set) {
    const std::string path = engine_.RequestName();
    return ConvertGuarded("The text", path, [&] {
        KyDocumentFile document;
        if (!ReadDocumentFile(path, document))
            return 0;
        KyRecBlock& record = *set->Records;
        AddDocumentFields(record, DocumentFields(path, document), KyFieldOrder::DTBeforeSize);
        std::string charset;
        const std::string text = TextFileToAnsi(path, document, &charset);
        std::string().swap(document.Bytes);
        record.AddValue("TXT", text);
        // The server names it when it hands the file out, so a browser shows it right.
        record.AddValue("CHARSET", charset);
        return 1;
    });
}
