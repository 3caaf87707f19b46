// A command and its answer: the command's source, table, fields and conditions, and the
// answer as fields (RowWidth per row) or as a list of record IDs, read with a cursor. A
// driver in the shared library writes its answer straight into this object, so its layout
// is one definition for both deliverables.
#pragma once

#include "kernel/KyObject.h"
#include "kernel/KyRecBlock.h"
#include "kernel/TIDList.h"

#include <memory>

class KyDataSourceThread;
class KySubjectArea;

class KyDataSet : public KyObject {
public:
    explicit KyDataSet(const std::string& name = std::string());
    ~KyDataSet();
    KyDataSet(const KyDataSet&) = delete;
    KyDataSet& operator=(const KyDataSet&) = delete;

    // Lets the driver free its answer; a driver made for this set alone is closed and
    // deleted, one its source keeps stays with the source.
    void ReleaseDriver();
    int RowCount() const;
    // RowIndex, at most RowCount.
    int RecNo() const;
    // Only a complete set ends: DS_COMPLETE and the cursor at or past the last row.
    bool Eof() const;
    // Moves on a row, asking the driver for more when the rows run out. A set whose driver
    // fails or delivers nothing, or that has no driver, becomes complete there, so a reader
    // never loops for ever.
    bool Next();
    KyRecString* FieldByName(const std::string& name) const;
    std::string FieldAsText(const std::string& name) const;
    int GetID(int row) const;
    // The row width of a driver's answer: 0 for IDs alone, 1 for an "RData" record, else
    // the fields up to the first repeat of the first field's name.
    void ComputeRowWidth();

    int RowWidth = 1;
    int RowIndex = 0;
    KyDataSourceThread* Driver = nullptr;
    int ConnectionHandle = 0;
    KySubjectArea* SubjectArea = nullptr; // not owned
    // The answer: owned by Driver while it is set, else by the set. Records of INSERT and
    // UPDATE are borrowed for the command only.
    TIDList* IDs = nullptr;
    KyRecBlock* Records = nullptr;
    // The IDs a SELECT of flags alone tests, given by the caller in place of its IDD list;
    // borrowed for the command only.
    const TIDList* Listed = nullptr;
    std::unique_ptr<KyRecBlock> Fields;
    std::unique_ptr<KyRecBlock> Where;
    std::string SourceName;
    std::string TableName;
    int Command = 0;
    int ResultValue = 0;
};

using KyDataSetAdapter = KyClassAdapter<KyDataSet>;
