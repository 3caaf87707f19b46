#include "CONVERTERS/KyHtmlImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyHtmlConverter.h"
#include "platform/win/MessageSink.h"

int KyHtmlImpl::OnSelect(KyDataSet* set) {
    const std::string path = engine_.RequestName();
    return ConvertGuarded("The page", path, [&] {
        KyDocumentFile document;
        if (!ReadDocumentFile(path, document))
            return 0;
        KyRecBlock& record = *set->Records;
        AddDocumentFields(record, DocumentFields(path, document), KyFieldOrder::DTBeforeSize);
        std::string text;
        std::string title;
        {
            // Each copy of a page of 64 MiB is freed as soon as the next one is made.
            KyHtmlConverter converter(document.Bytes, document.Cut);
            std::string().swap(document.Bytes);
            if (!converter.Convert())
                PlatformLog("The page " + path +
                            " holds bytes that form no character of its character set; each "
                            "became \"?\"");
            title = converter.Title();
            text = title + "\n" + converter.Body();
        }
        record.AddValue("TXT", text);
        // Its own field too, so that a query of the title field finds the page.
        if (!title.empty())
            record.AddValue("TITLE", title);
        return 1;
    });
}
