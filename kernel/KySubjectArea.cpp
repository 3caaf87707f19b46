// A subject area read from <ProgramDir>\SubjectAreas\<Name>.ini, with its dictionary.
#include "kernel/KySubjectArea.h"

#include "kernel/Appdef.h"
#include "kernel/KyFlags.h"
#include "kernel/KyIniUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageSink.h"

namespace {

// A drive letter or a UNC name: the only forms that name a folder without the program folder.
bool IsAbsolutePath(const std::string& path) {
    if (path.size() < 2)
        return false;
    if (path[0] == '\\' && path[1] == '\\')
        return true;
    const char drive = path[0];
    return path[1] == ':' && ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'));
}

// Every other value lies under the program folder, also one with folders of its own
// ("Dict\Russian"): the working folder of a service is nothing to rely on.
std::string ResolveDictionary(const std::string& value) {
    if (IsAbsolutePath(value))
        return value;
    const size_t begin = value.find_first_not_of('\\');
    return ProgramDir + "\\" + (begin == std::string::npos ? std::string() : value.substr(begin));
}

// The line is cut in the log: a damaged file may hold lines of any length.
void LogDefinition(const KyRecBlock& block, const std::string& iniPath, const std::string& line,
                   const char* problem) {
    PlatformLog("KySubjectArea: [" + block.Name + "] of " + iniPath + ": \"" + line.substr(0, 80) +
                "\" " + problem);
}

// The ini list named after the block. A line that gives no definition is skipped and one
// with a bad number kept (its Status says so); both are logged, and so is an indexed field
// whose numbers do not fit the index server's word tag (IID*256 + RID in 16 bits).
void LoadDefinitions(KyRecBlock& block, const std::string& iniPath) {
    TStringList lines;
    ReadIniList(iniPath, block.Name, lines);
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        const KyRecString* field = block.AddFieldFromHeader(line);
        if (!field)
            LogDefinition(block, iniPath, line, "is no field definition; skipped");
        else if (field->Status != 1)
            LogDefinition(block, iniPath, line, "has a bad number or no title");
        else if ((field->Flags & RF_INDEX) && (field->RID > 255 || field->IID > 255))
            LogDefinition(block, iniPath, line, "is indexed: its RID and IID must be below 256");
    }
}

} // namespace

KySubjectArea::KySubjectArea(const std::string& name)
    : KyObject(name), Indexes(std::make_unique<KyRecBlock>("Indexes")),
      Recs(std::make_unique<KyRecBlock>("Recs")) {
    Load();
}

int KySubjectArea::Load() {
    Recs->Clear();
    Indexes->Clear();
    ExtraInfo.Clear();
    IniPath.clear();
    Dictionary.clear();
    DefaultRec.clear();
    Status = 1;
    if (Name.empty()) {
        std::atomic_store(&words_, std::shared_ptr<KyWordsAdapter>());
        PlatformLog("KySubjectArea: a subject area without a name has no dictionary");
        Status = 128;
        return Status;
    }
    IniPath = ProgramDir + "\\SubjectAreas\\" + Name + ".ini";
    if (!FileExists(IniPath))
        PlatformLog("KySubjectArea: " + IniPath + " not found; the subject area has no fields");
    LoadDefinitions(*Indexes, IniPath);
    LoadDefinitions(*Recs, IniPath);
    ReadIniSection(IniPath, "ExtraInfo", ExtraInfo);
    Title = ReadIniString(IniPath, "SubjectArea", "Title");
    Dictionary = ResolveDictionary(ReadIniString(IniPath, "SubjectArea", "Dictionary"));
    DefaultRec = ReadIniString(IniPath, "Recs", "DefaultRec");

    auto words = std::make_shared<KyWordsAdapter>(Dictionary);
    // The first query of a process cuts its words as the index server will.
    words->MaxWordLen = IndexServerWordSize();
    // Readers see the old dictionary until the new one is whole; a scan that still holds the
    // old one keeps it until the scan ends.
    std::atomic_store(&words_, std::move(words));
    return Status;
}

int KySubjectArea::MapFieldsByName(KyRecBlock* fields) const {
    if (!fields)
        return 0;
    for (int i = 0; i < fields->Count(); ++i) {
        KyRecString* field = fields->Get(i);
        const KyRecString* definition = Recs->Find(field->Name);
        if (!definition)
            continue;
        field->RID = definition->RID;
        field->IID = definition->IID;
        field->Flags |= definition->Flags | FIELD_RDATA;
    }
    return fields->Count();
}

void KySubjectArea::MapFieldsById(KyRecBlock* fields) const {
    if (!fields)
        return;
    for (int i = 0; i < fields->Count(); ++i) {
        KyRecString* field = fields->Get(i);
        const KyRecString* definition = FindRecById(field->RID);
        if (!definition)
            continue;
        field->Name = definition->Name;
        field->IID = definition->IID;
        field->Flags |= FIELD_RDATA;
    }
}

KyRecString* KySubjectArea::FindRecById(uint16_t rid) const {
    for (int i = 0; i < Recs->Count(); ++i)
        if (Recs->Get(i)->RID == rid)
            return Recs->Get(i);
    return nullptr;
}

std::shared_ptr<KyWordsAdapter> KySubjectArea::Words() const {
    return std::atomic_load(&words_);
}
