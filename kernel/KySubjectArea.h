// A subject area: the field definitions of its document records (Recs), its index fields
// (Indexes), free settings (ExtraInfo, such as SortRecs) and its dictionary with the word
// scanner. Shared by the kernel, the record store, the core and the index server.
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/vcl/TStringList.h"

#include <memory>

class KySubjectArea : public KyObject {
public:
    explicit KySubjectArea(const std::string& name);

    // (Re)reads <ProgramDir>\SubjectAreas\<Name>.ini and the dictionary; 1, or 128 for an
    // empty name (then there are no Words).
    int Load();
    // Copies RID and IID of the Recs definition of the same name into each field and ORs its
    // flags and FIELD_RDATA in; gives the number of fields.
    int MapFieldsByName(KyRecBlock* fields) const;
    // Names each field by the Recs definition of its RID (and sets its IID, ORs FIELD_RDATA).
    void MapFieldsById(KyRecBlock* fields) const;
    KyRecString* FindRecById(uint16_t rid) const;

    // The dictionary as it is now: a scan keeps its own reference, so a reload never frees
    // the word lists under a running scan. None for an unusable subject area.
    std::shared_ptr<KyWordsAdapter> Words() const;

    std::unique_ptr<KyRecBlock> Indexes;
    std::unique_ptr<KyRecBlock> Recs;
    TStringList ExtraInfo; // Name=Value lines
    std::string IniPath;
    std::string Dictionary;
    std::string DefaultRec;

private:
    std::shared_ptr<KyWordsAdapter> words_;
};

using KySubjectAreaAdapter = KyClassAdapter<KySubjectArea>;
