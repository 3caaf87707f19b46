/*
 * Builds, copies and stores the fields of a record. New fields are handed to the block, which owns
 * them, and the pointers returned to callers are only borrowed. The block's Name also selects the
 * ini list that Load and Save use, so changing the header changes where the record is stored.
 */
#include "kernel/KyRecBlock.h"

#include "kernel/KyFlags.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"

namespace {
// Forwards its arguments to whichever KyRecString constructor fits, so all the adding methods
// share one path.
template <class... Args> KyRecString* Append(KyRecBlock& block, Args&&... args) {
    auto* field = new KyRecString(std::forward<Args>(args)...);
    block.Add(field);
    return field;
}
} // namespace

KyRecString* KyRecBlock::AddValue(const std::string& name, const std::string& value, int flags) {
    return Append(*this, name, value, flags);
}

KyRecString* KyRecBlock::AddField(uint16_t rid, uint16_t iid, int flags, const std::string& name,
                                  const std::string& title) {
    return Append(*this, rid, iid, flags, name, title);
}

KyRecString* KyRecBlock::AddStored(uint16_t rid, uint16_t iid, int flags, const std::string& value,
                                   const void* data, int length) {
    return Append(*this, rid, iid, flags, value, data, length);
}

void KyRecBlock::AddCopies(const KyRecBlock& other) {
    // Uses the field's copy constructor, so each copy has its own data buffer.
    for (int i = 0; i < other.Count(); ++i)
        Append(*this, *other.Get(i));
}

void KyRecBlock::Assign(const KyRecBlock& other) {
    Clear();
    AddCopies(other);
    // This takes over the other's Name too, so a later Load or Save works on the other's ini list.
    AssignHeader(other);
}

KyRecString* KyRecBlock::AddFieldFromHeader(const std::string& line) {
    // The unique_ptr frees the field when the line is refused; release comes only after the list
    // has taken the pointer.
    auto field = std::make_unique<KyRecString>();
    if (!field->ParseHeader(line))
        return nullptr;
    Add(field.get());
    return field.release();
}

KyRecString* KyRecBlock::AddFieldFromText(std::string& text) {
    std::string item = CutNextItem(text);
    const std::string_view trimmed = TrimView(item);
    if (trimmed.empty())
        return nullptr;
    // The string is rebuilt only when trimming removed something. The temporary is needed because
    // trimmed points into item itself.
    if (trimmed.size() != item.size())
        item = std::string(trimmed);
    KyRecString* field = Append(*this, item);
    field->Flags |= FIELD_RDATA;
    return field;
}

void KyRecBlock::AddInfoRow(const std::string& name, int flags) {
    AddValue("Name", name, flags);
    AddValue("Type", FlagsToText(flags));
}

void KyRecBlock::AppendName(const std::string& text) {
    // Appended in place: a copy of the whole list for each name made long INSERTs quadratic.
    if (!Name.empty())
        Name += ',';
    Name += text;
}

int KyRecBlock::Load(const std::string& iniFile) {
    TStringList lines;
    ReadIniList(iniFile, Name, lines);
    // Refused lines are skipped, and fields already in the block remain, so the count can differ
    // from the number of lines read.
    for (int i = 0; i < lines.Count(); ++i)
        AddFieldFromHeader(lines.Strings(i));
    return Count();
}

int KyRecBlock::Save(const std::string& iniFile) const {
    TStringList lines;
    for (int i = 0; i < Count(); ++i)
        lines.Add(Get(i)->HeaderText());
    return WriteIniList(iniFile, Name, lines);
}
