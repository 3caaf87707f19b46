// Runs a converter as the indexing calls it: the source opened, then SELECT RData FROM
// <source>.tbDoc WHERE Desc="<path>", the RData fields read, the set released. Either from the
// built KyComDS4 library, which must be registered in the test's registry first
// (RegisterServerLibrary), or from the class linked into the test.
#pragma once

#include "kernel/IKyDataSource.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "platform/com/ComRuntime.h"

#include <string>
#include <utility>
#include <vector>

struct ConverterAnswer {
    bool created = false;
    int status = 0;
    int flags = 0;
    // The fields of the RData record in their order: name and value.
    std::vector<std::pair<std::string, std::string>> fields;
    bool released = false; // ReleaseDataSet left no records behind

    // The value of the field of that name; empty when there is none.
    std::string Value(const std::string& name) const {
        for (const auto& field : fields)
            if (field.first == name)
                return field.second;
        return {};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& field : fields)
            names.push_back(field.first);
        return names;
    }
};

// The source's answer to the SELECT; the source is then released.
inline ConverterAnswer SelectFrom(IKyDataSource* source, const std::string& winPath) {
    ConverterAnswer answer;
    answer.created = true;
    source->Open("[Kernel]\nAlias=Documents");
    KyDataSet set;
    set.Command = CMD_SELECT;
    set.TableName = "tbDoc";
    set.Fields->AddValue("RData", "");
    set.Where->AddValue("Desc", winPath);
    answer.status = source->Execute(&set);
    answer.flags = set.Flags;
    if (set.Records) {
        for (int i = 0; i < set.Records->Count(); ++i) {
            const KyRecString* field = set.Records->Get(i);
            answer.fields.emplace_back(field->Name, field->Value);
        }
    }
    source->ReleaseDataSet(&set);
    answer.released = set.Records == nullptr;
    source->Release();
    return answer;
}

// Through the built library: the class of that ProgID made by CoCreateInstance. The
// library's log lines go to its own log target (standard error), out of LogCapture's reach.
inline ConverterAnswer SelectDocument(const std::string& progId, const std::string& winPath) {
    CLSID clsid;
    void* object = nullptr;
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKyDataSource, &object)))
        return {};
    return SelectFrom(static_cast<IKyDataSource*>(object), winPath);
}

// Through the class as linked into the test program, so that its log lines reach LogCapture.
// A COM object: SelectFrom's Release deletes it.
template <class Converter> ConverterAnswer SelectDocumentHere(const std::string& winPath) {
    return SelectFrom(new Converter(), winPath);
}
