/*
 * Reads a command's answer row by row and sees that its memory goes back to its owner. RowIndex
 * walks either the IDs or runs of RowWidth neighbouring fields in Records, so RowWidth has to fit
 * Records before rows are counted. Next asks the driver for more once the loaded rows run out, and
 * sets DS_COMPLETE when none come, which is what lets Eof become true.
 */
#include "kernel/KyDataSet.h"

#include "kernel/KyDataSourceThread.h"
#include "kernel/KyFlags.h"

KyDataSet::KyDataSet(const std::string& name)
    : KyObject(name), Fields(std::make_unique<KyRecBlock>()),
      Where(std::make_unique<KyRecBlock>()) {}

KyDataSet::~KyDataSet() {
    // This test comes before ReleaseDriver, which sets Driver to null: after it, an answer the
    // driver had owned would pass for the set's own.
    if (!Driver) {
        delete IDs;
        delete Records;
        IDs = nullptr;
        Records = nullptr;
    }
    ReleaseDriver();
}

void KyDataSet::ReleaseDriver() {
    if (!Driver)
        return;
    KyDataSourceThread* driver = Driver;
    // The answer is given back while the driver still exists, since the driver may be deleted
    // below.
    driver->ReleaseDataSet(this);
    Driver = nullptr;
    if (!driver->KeptBySource) {
        driver->Close();
        delete driver;
    }
}

int KyDataSet::RowCount() const {
    if (IDs)
        return IDs->Count();
    if (!Records)
        return 0;
    // Six fields at width 2 are three rows; a width of 0 counts as 1, so the division is defined.
    return Records->Count() / (RowWidth <= 0 ? 1 : RowWidth);
}

int KyDataSet::RecNo() const {
    const int rows = RowCount();
    return RowIndex < rows ? RowIndex : rows;
}

bool KyDataSet::Eof() const {
    const int rows = RowCount();
    return (Flags & DS_COMPLETE) != 0 && (RowIndex >= rows || rows == 0);
}

bool KyDataSet::Next() {
    if (Eof())
        return false;
    ++RowIndex;
    // With 3 rows loaded and RowIndex moving from 2 to 3, row 3 is fetched; a result of 1 counts
    // only if RowCount has then grown past 3.
    if (RowIndex >= RowCount() && (Flags & DS_COMPLETE) == 0) {
        if (Driver) {
            const int result = Driver->Fetch(this, RowIndex);
            if (result != 1 || RowIndex >= RowCount())
                Flags |= DS_COMPLETE;
        } else {
            Flags |= DS_COMPLETE;
        }
    }
    return !Eof();
}

KyRecString* KyDataSet::FieldByName(const std::string& name) const {
    if (!Records)
        return nullptr;
    // Fields of an "RData" record are looked up by name in the whole block, not within the
    // cursor's row.
    if (Records->Name == "RData" && name != "RData")
        return Records->Find(name);
    if (RowWidth <= 0 || RowIndex < 0)
        return nullptr;
    // Row 2 at width 3 covers indexes 6 to 8; the 64-bit product keeps a large row number from
    // overflowing.
    const long long first = static_cast<long long>(RowIndex) * RowWidth;
    for (long long i = first; i < first + RowWidth && i < Records->Count(); ++i) {
        KyRecString* field = Records->Get(static_cast<int>(i));
        if (name == "RData" || field->Name == name)
            return field;
    }
    return nullptr;
}

std::string KyDataSet::FieldAsText(const std::string& name) const {
    if (name == "ID" && IDs)
        return std::to_string(GetID(RowIndex));
    const KyRecString* field = FieldByName(name);
    return field ? field->Value : std::string();
}

int KyDataSet::GetID(int row) const {
    if (!IDs || row < 0 || row >= IDs->Count())
        return 0;
    return IDs->Get(row);
}

void KyDataSet::ComputeRowWidth() {
    if (IDs && !Records) {
        RowWidth = 0;
        return;
    }
    if (!Records)
        return;
    if (Records->Name == "RData") {
        RowWidth = 1;
        return;
    }
    // The fields Name, Type, Name, Type stop at index 2, giving width 2 and the record name
    // "Name,Type".
    std::string names;
    int width = 0;
    for (int i = 0; i < Records->Count(); ++i) {
        const std::string& fieldName = Records->Get(i)->Name;
        if (i > 0 && fieldName == Records->Get(0)->Name)
            break;
        names += (i > 0 ? "," : "") + fieldName;
        ++width;
    }
    Records->Name = names;
    RowWidth = width;
}
