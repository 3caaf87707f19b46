// A record: a named list of fields. The same class holds a document's fields, a row of an
// answer, a command's field list and conditions, a table definition and a subject area's
// definitions. Deleting it deletes every field with its value and data.
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/KyRecString.h"

class KyRecBlock : public KyClassAdapter<KyRecString> {
public:
    KyRecBlock() = default;
    explicit KyRecBlock(const std::string& name) : KyClassAdapter<KyRecString>(name) {}

    KyRecString* AddValue(const std::string& name, const std::string& value, int flags = 0);
    KyRecString* AddField(uint16_t rid, uint16_t iid, int flags, const std::string& name,
                          const std::string& title);
    KyRecString* AddStored(uint16_t rid, uint16_t iid, int flags, const std::string& value,
                           const void* data, int length);
    void AddCopies(const KyRecBlock& other);
    // Clear, then copies of the other's fields, then its header.
    void Assign(const KyRecBlock& other);
    // A field from a definition line; a line of fewer than four items adds nothing.
    KyRecString* AddFieldFromHeader(const std::string& line);
    // Cuts the first item off text; when something is left of it, a field parsed from it
    // with FIELD_RDATA added to its flags.
    KyRecString* AddFieldFromText(std::string& text);
    // The row form of a CMD_INFO answer: "Name" with the flags, then "Type" naming them.
    void AddInfoRow(const std::string& name, int flags);
    void AppendName(const std::string& text);

    // The ini list named after the block: one definition line per field. Load appends and
    // gives the new count; Save gives the number written.
    int Load(const std::string& iniFile);
    int Save(const std::string& iniFile) const;
};

using KyRecBlockAdapter = KyClassAdapter<KyRecBlock>;
