#include "CONVERTERS/KyRTFImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "platform/vcl/TRichEdit.h"
#include "platform/win/MessageSink.h"

#include <exception>

int KyRTFImpl::OnSelect(KyDataSet* set) {
    const std::string path = engine_.RequestName();
    try {
        KyDocumentFields fields;
        if (!ReadDocumentFields(path, fields))
            return 0;
        KyRecBlock& record = *set->Records;
        record.AddValue("NAME", fields.Name);
        record.AddValue("FOLDER", fields.Folder);
        record.AddValue("DATE", fields.Date);
        record.AddValue("TIME", fields.Time);
        record.AddValue("SIZE", fields.Size);
        record.AddValue("DT", fields.DT);
        // The control loads rich text, and any file that is none as plain text; it reads at
        // most the file's first 64 MiB and logs what it cannot read.
        TRichEdit edit;
        if (!edit.LoadFromFile(path))
            edit.Lines.Clear();
        record.AddValue("TXT", edit.Lines.Text());
        return 1;
    } catch (const std::exception& error) {
        PlatformLog("The document " + path + " cannot be converted: " + error.what());
        return 0;
    }
}
