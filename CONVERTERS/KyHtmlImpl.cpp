#include "CONVERTERS/KyHtmlImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyHtmlConverter.h"
#include "platform/win/MessageSink.h"

#include <exception>

int KyHtmlImpl::OnSelect(KyDataSet* set) {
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
        std::string text;
        {
            // Each copy of a page of 64 MiB is freed as soon as the next one is made.
            KyHtmlConverter converter(document.Bytes, document.Cut);
            std::string().swap(document.Bytes);
            if (!converter.Convert())
                PlatformLog("The page " + path +
                            " holds bytes that form no character of its character set; each "
                            "became \"?\"");
            text = converter.Title() + "\n" + converter.Body();
        }
        record.AddValue("TXT", text);
        return 1;
    } catch (const std::exception& error) {
        PlatformLog("The page " + path + " cannot be converted: " + error.what());
        return 0;
    }
}
