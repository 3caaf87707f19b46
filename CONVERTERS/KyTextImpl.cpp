#include "CONVERTERS/KyTextImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyTextCodePage.h"
#include "platform/win/MessageSink.h"

#include <exception>

int KyTextImpl::OnSelect(KyDataSet* set) {
    const std::string path = engine_.RequestName();
    try {
        KyDocumentFile document;
        if (!ReadDocumentFile(path, document))
            return 0;
        const KyDocumentFields fields = DocumentFields(path, document);
        KyRecBlock& record = *set->Records;
        record.AddValue("NAME", fields.Name);
        record.AddValue("FOLDER", fields.Folder);
        record.AddValue("DATE", fields.Date);
        record.AddValue("TIME", fields.Time);
        record.AddValue("DT", fields.DT);
        record.AddValue("SIZE", fields.Size);
        const std::string text = TextFileToAnsi(path, document);
        std::string().swap(document.Bytes);
        record.AddValue("TXT", text);
        return 1;
    } catch (const std::exception& error) {
        PlatformLog("The text " + path + " cannot be converted: " + error.what());
        return 0;
    }
}
