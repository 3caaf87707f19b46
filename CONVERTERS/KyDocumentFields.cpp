/*
 * Turns a document's path, size and last-write time into the text fields of a converter's record
 * and adds them to it. Both ways of getting the fields end in FieldsOf: one passes on what reading
 * the document already found, the other opens the file just to ask its size and time.
 * AddDocumentFields then writes them in the order the converter asks for.
 */
#include "CONVERTERS/KyDocumentFields.h"

#include "CONVERTERS/KyDocumentFile.h"
#include "DataSources/KyFileDateTime.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"

#include <cstdint>

namespace {

bool IsRoot(const std::string& folder) {
    return folder == "\\" || (folder.size() == 3 && folder[1] == ':' && folder[2] == '\\');
}

KyDocumentFields FieldsOf(const std::string& path, int64_t size, int dosDateTime) {
    KyDocumentFields fields;
    fields.Name = ExtractFileName(path);
    fields.Folder = ExtractFilePath(path);
    // "C:\Docs\a.doc" gives "C:\Docs", but "C:\a.doc" keeps "C:\", since a bare "C:" means the
    // drive's current folder.
    if (!IsRoot(fields.Folder))
        fields.Folder = ExcludeTrailingBackslash(fields.Folder);
    fields.Size = std::to_string(size);
    // Caught before the conversion below, which would take -1 for a packed date.
    if (dosDateTime == -1) {
        // The record keeps its fields; a date the file system would not give stays empty.
        PlatformLog("The last-write time of " + path + " cannot be read");
        fields.DT = "0";
        return fields;
    }
    KY_FILEDATETIME dateTime;
    FileDateTimeFromValue(dateTime, FileDateToDateTime(dosDateTime));
    fields.Date = dateTime.Date;
    fields.Time = dateTime.Time;
    // The cast cuts off a fraction of a day: 38015.38 (2004.01.29, about nine in the morning)
    // gives "38015".
    fields.DT = std::to_string(static_cast<long long>(dateTime.Value));
    return fields;
}

} // namespace

KyDocumentFields DocumentFields(const std::string& path, const KyDocumentFile& document) {
    return FieldsOf(path, document.Size, document.DosDateTime);
}

bool ReadDocumentFields(const std::string& path, KyDocumentFields& fields) {
    HANDLE file = OpenDocumentFile(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    int64_t size = 0;
    const bool sized = GetFileSizeEx(file, &size);
    const int dosDateTime = FileGetDate(file);
    // Closed before either result is judged, so no return leaves the handle open.
    CloseHandle(file);
    // An unknown size fails the call and leaves the caller's fields untouched; an unknown time
    // does not.
    if (!sized) {
        PlatformLog("Cannot read the size of the document " + path);
        return false;
    }
    fields = FieldsOf(path, size, dosDateTime);
    return true;
}

void AddDocumentFields(KyRecBlock& record, const KyDocumentFields& fields, KyFieldOrder order) {
    record.AddValue("NAME", fields.Name);
    record.AddValue("FOLDER", fields.Folder);
    record.AddValue("DATE", fields.Date);
    record.AddValue("TIME", fields.Time);
    if (order == KyFieldOrder::SizeBeforeDT) {
        record.AddValue("SIZE", fields.Size);
        record.AddValue("DT", fields.DT);
    } else {
        record.AddValue("DT", fields.DT);
        record.AddValue("SIZE", fields.Size);
    }
}
