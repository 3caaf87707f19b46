#include "CONVERTERS/KyRTFImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "platform/vcl/TRichEdit.h"

int KyRTFImpl::OnSelect(KyDataSet* set) {
    const std::string path = engine_.RequestName();
    return ConvertGuarded("The document", path, [&] {
        KyDocumentFields fields;
        if (!ReadDocumentFields(path, fields))
            return 0;
        KyRecBlock& record = *set->Records;
        AddDocumentFields(record, fields, KyFieldOrder::SizeBeforeDT);
        // The control loads rich text, and any file that is none as plain text; it reads at
        // most the file's first 64 MiB and logs what it cannot read.
        TRichEdit edit;
        if (!edit.LoadFromFile(path))
            edit.Lines.Clear();
        record.AddValue("TXT", edit.Lines.Text());
        return 1;
    });
}
