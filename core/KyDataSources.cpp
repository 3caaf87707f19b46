/*
 * Loads, changes and saves the set of document types, in the registry or in a zone's ini file.
 * ReadTypes and WriteTypes take a reader or writer callback, so both stores share one layout: a
 * header list plus lists per type. A load makes one config per header line, then FoldDuplicates
 * merges those of the same type, while Active can keep the unfolded (type, extension) lines. Among
 * the changes, MergeFrom and Unplug save by themselves; the others stay in memory until a save is
 * called. AllExtensions gathers the extensions across types and is filled on demand.
 */
#include "core/KyDataSources.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyIconLocations.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"

#include <functional>
#include <memory>

namespace {

// Bits of HeldAtLoad, saying which sub-list had items at load.
constexpr int kListInside = 0x1;
constexpr int kListDefault = 0x2;
constexpr int kListMasksInclude = 0x4;
constexpr int kListMasksExclude = 0x8;
// Bits of a type's Flags. They share the values 1 and 2 with the list bits above but must not be
// mixed with them, as those belong to HeldAtLoad.
constexpr int kComplex = 0x1;
constexpr int kTreeView = 0x2;

// Ties a bit to a list through a member pointer, so the read loop and the write loop go over the
// same table and cannot disagree on which bit means which list.
struct SubList {
    int bit;
    KyObjects KyDatasourceConfig::*list;
};

// The four lists after the associations, each with its bit in HeldAtLoad.
constexpr SubList kSubLists[] = {
    {kListInside, &KyDatasourceConfig::Inside},
    {kListDefault, &KyDatasourceConfig::Default},
    {kListMasksInclude, &KyDatasourceConfig::MasksInclude},
    {kListMasksExclude, &KyDatasourceConfig::MasksExclude},
};

// Name "doc", flags 1 and title ".doc" give "doc,1,.doc", the form ParseDataSourceLine takes
// apart.
std::string RegistryLine(const KyObject& item) {
    return item.Name + "," + IntToStr(item.Flags) + "," + item.Title;
}

// An item without a title is stored as its bare name, which suits masks, as MatchesMasks looks
// only at their names. Flags are written only along with a title.
std::string IniLine(const KyObject& item) {
    return item.Title.empty() ? item.Name : RegistryLine(item);
}

// Adds to what the list already holds, so callers pass a fresh list. Lines with an empty name are
// skipped.
void AppendLines(KyObjects& list, const TStringList& lines) {
    for (int i = 0; i < lines.Count(); ++i) {
        const KyObject item = ParseDataSourceLine(lines.Strings(i));
        if (!item.Name.empty())
            list.AddCopy(&item);
    }
}

TStringList LinesOf(const KyObjects& list, std::string (*form)(const KyObject&)) {
    TStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.Add(form(*list.Get(i)));
    return lines;
}

void ReadRegistryList(HKEY hive, const std::string& name, KyObjects& list) {
    TStringList lines;
    RegReadList(hive, ProgramKey() + "\\" + name, lines);
    AppendLines(list, lines);
}

void ReadIniObjects(const std::string& file, const std::string& section, KyObjects& list) {
    TStringList lines;
    ReadIniList(file, section, lines);
    AppendLines(list, lines);
}

// One named list (the header list "DataSources" or a type's own) read into its items, or
// written from its lines.
using ListReader = std::function<void(const std::string& name, KyObjects& list)>;
using ListWriter = std::function<void(const std::string& name, const TStringList& lines)>;

// The set's types as the header list names them, each with its lists; lines takes the
// header list itself.
void ReadTypes(KyDataSources& set, const ListReader& read, KyObjects& lines) {
    // A reload starts from nothing. Active is cleared here too, and it is up to the caller to fill
    // it again from lines.
    set.Clear();
    set.Active.Clear();
    read("DataSources", lines);
    // One config per header line, even when a type has several lines; those configs read the same
    // stored lists, and FoldDuplicates joins them afterwards.
    for (int i = 0; i < lines.Count(); ++i) {
        auto config = std::make_unique<KyDatasourceConfig>(lines.Get(i)->Name);
        config->AssignHeader(*lines.Get(i));
        read(config->Associations.Name, config->Associations);
        for (const SubList& sub : kSubLists) {
            KyObjects& list = (*config).*sub.list;
            read(list.Name, list);
            if (list.Count() > 0)
                config->HeldAtLoad |= sub.bit;
        }
        // The set takes over the config from the unique_ptr here, after its lists are read.
        set.Add(config.release());
    }
}

// An emptied list is written only when it held items at load: the administrator removed
// them, and skipping it would bring them back from the old stored list.
bool WriteSubList(const KyDatasourceConfig& config, const SubList& sub) {
    return (config.*sub.list).Count() > 0 || (config.HeldAtLoad & sub.bit) != 0;
}

// containerLists: a container type always carries its inside and default lists (in a zone).
void WriteTypes(const KyDataSources& set, std::string (*form)(const KyObject&), bool containerLists,
                const ListWriter& write) {
    // The header list has one line per config in the set, so a folded set writes one line per
    // type.
    TStringList headers;
    for (int i = 0; i < set.Count(); ++i)
        headers.Add(form(*set.Get(i)));
    write("DataSources", headers);
    for (int i = 0; i < set.Count(); ++i) {
        const KyDatasourceConfig& config = *set.Get(i);
        write(config.Associations.Name, LinesOf(config.Associations, form));
        for (const SubList& sub : kSubLists) {
            // With containerLists, a type with flags 1 gets its Inside and Default lists written
            // even when empty and never held at load; without it, WriteSubList alone decides.
            const bool containerList = containerLists && (config.Flags & kComplex) &&
                                       (sub.bit == kListInside || sub.bit == kListDefault);
            if (containerList || WriteSubList(config, sub))
                write((config.*sub.list).Name, LinesOf(config.*sub.list, form));
        }
    }
}

} // namespace

// "doc,1,.doc" gives name "doc", flags 1 and title ".doc", while a bare "doc" sets only the name.
// Flags that are not a number become 0, and the title is still kept.
KyObject ParseDataSourceLine(const std::string& line) {
    KyObject item;
    std::string rest = line;
    item.Name = FetchToken(rest, ",");
    const std::string flags = FetchToken(rest, ",");
    if (!flags.empty()) {
        item.Flags = StrToIntDef(flags, 0);
        item.Title = rest;
    }
    return item;
}

// The list names double as registry subkeys and ini sections: type "doc" keeps its inside types
// under "DataSources\doc\Inside". Changing a name here loses touch with lists already stored.
KyDatasourceConfig::KyDatasourceConfig(const std::string& name)
    : KyObject(name), Associations("DataSources\\" + name),
      Inside("DataSources\\" + name + "\\Inside"), Default("DataSources\\" + name + "\\Default"),
      MasksInclude("DataSources\\" + name + "\\MasksInclude"),
      MasksExclude("DataSources\\" + name + "\\MasksExclude") {}

// A null other changes nothing, which AssignMatching and AssignActive rely on for types they
// cannot find. HeldAtLoad is not copied.
void KyDatasourceConfig::Assign(const KyDatasourceConfig* other) {
    if (!other)
        return;
    // The header goes first because the container test below reads the flags it brings. For a type
    // that is not a container, the present Default list stays as it was.
    AssignHeader(*other);
    Associations.Assign(other->Associations);
    MasksInclude.Assign(other->MasksInclude);
    MasksExclude.Assign(other->MasksExclude);
    Inside.Assign(other->Inside);
    if (Flags & kComplex)
        Default.Assign(other->Default);
}

KyDataSources::KyDataSources()
    : KyClassAdapter<KyDatasourceConfig>("DataSources"), SharedFolder(GetSharedFolder()) {}

KyDataSources::KyDataSources(const std::string& zonePath) : KyDataSources() {
    // Must be set before loading, because LoadFromRegistry tests it to decide whether to fill
    // Active.
    ZonePath = zonePath;
    if (zonePath.empty()) {
        LoadFromRegistry(AppRootKey);
        // The machine-wide set is tried only when the program's own hive gave no types and is a
        // different hive. Whatever it holds is then copied over, so the next start finds it in the
        // first place.
        if (Count() == 0 && AppRootKey != HKEY_LOCAL_MACHINE) {
            LoadFromRegistry(HKEY_LOCAL_MACHINE);
            if (Count() > 0)
                SaveToRegistry(AppRootKey);
        }
    } else {
        LoadFromIni(IncludeTrailingBackslash(zonePath) + "database.ini");
    }
}

KyDataSources::~KyDataSources() = default;

int KyDataSources::LoadFromRegistry(HKEY hive) {
    KyObjects lines;
    ReadTypes(
        *this,
        [hive](const std::string& name, KyObjects& list) { ReadRegistryList(hive, name, list); },
        lines);
    // The program-wide set has no chosen lines, so without a zone path Active stays empty.
    if (!ZonePath.empty())
        Active.Assign(lines);
    FoldDuplicates();
    return Count();
}

int KyDataSources::LoadFromIni(const std::string& iniFile) {
    KyObjects lines;
    ReadTypes(
        *this,
        [&iniFile](const std::string& name, KyObjects& list) {
            ReadIniObjects(iniFile, name, list);
        },
        lines);
    // Active takes the raw header lines, one per (type, extension), which the folded set no longer
    // shows. The returned count is of types, not lines.
    Active.Assign(lines);
    FoldDuplicates();
    return Count();
}

// Leaves one config per type name, with the extensions from its header lines in its associations.
// Lines "doc,0,.doc" and "doc,0,.rtf" load as two configs; the second hands ".rtf" to the first
// and is deleted. This counts on Find giving the earliest config of a name.
void KyDataSources::FoldDuplicates() {
    int i = 0;
    while (i < Count()) {
        KyDatasourceConfig* config = Get(i);
        KyDatasourceConfig* first = Find(config->Name);
        if (config->Title.starts_with(".") &&
            first->Associations.IndexOf(config->Name, config->Title) < 0) {
            first->Associations.AddCopy(config);
        }
        // After a delete the next config moves into position i, so i advances only when the config
        // is kept.
        if (config == first)
            ++i;
        else
            Delete(i);
    }
}

void KyDataSources::SaveToRegistry(HKEY hive) {
    WriteTypes(*this, RegistryLine, false,
               [hive](const std::string& name, const TStringList& lines) {
                   RegWriteList(hive, ProgramKey() + "\\" + name, lines);
               });
}

bool KyDataSources::SaveToIni(const std::string& iniFile) {
    bool written = true;
    WriteTypes(*this, IniLine, true,
               [&iniFile, &written](const std::string& name, const TStringList& lines) {
                   // After the first failed write the remaining lists are skipped and the result
                   // stays false; lists written before it are not undone.
                   if (written)
                       written = WriteIniList(iniFile, name, lines) >= 0;
               });
    return written;
}

// Goes through a temporary set with one config per active line, so the header list gets each
// chosen extension on a line of its own. Saving this set directly would write one line per folded
// type.
bool KyDataSources::SaveActiveToIni(const std::string& zonePath) {
    KyDataSources chosen;
    chosen.AssignActive(*this);
    return chosen.SaveToIni(IncludeTrailingBackslash(zonePath) + "database.ini");
}

int KyDataSources::MergeFrom(const KyDataSources& other) {
    int added = 0;
    for (int i = 0; i < other.Count(); ++i) {
        const KyDatasourceConfig* source = other.Get(i);
        KyDatasourceConfig* config = FindConfig(source->Name);
        const bool isNew = !config;
        if (isNew) {
            config = new KyDatasourceConfig(source->Name);
            Add(config);
            ++added;
        }
        // A package that brings no masks leaves the administrator's masks alone.
        const bool keepMasks =
            !isNew && source->MasksInclude.Count() == 0 && source->MasksExclude.Count() == 0;
        KyObjects include, exclude;
        if (keepMasks) {
            include.Assign(config->MasksInclude);
            exclude.Assign(config->MasksExclude);
        }
        // Assign overwrites both mask lists, hence the copies taken before it and put back after
        // it.
        config->Assign(source);
        if (keepMasks) {
            config->MasksInclude.Assign(include);
            config->MasksExclude.Assign(exclude);
        }
    }
    // Both saves write the whole set, not just the types that came from other.
    SaveToRegistry(AppRootKey);
    if (AppRootKey != HKEY_LOCAL_MACHINE)
        SaveToRegistry(HKEY_LOCAL_MACHINE);
    return added;
}

// Types that other lacks are left unchanged, since Assign ignores null; types found only in other
// are not added.
void KyDataSources::AssignMatching(const KyDataSources& other) {
    for (int i = 0; i < Count(); ++i)
        Get(i)->Assign(other.FindConfig(Get(i)->Name));
}

// Builds one config per active line, so a type with two chosen extensions appears twice. The other
// set must not be this one, as Clear runs before it is read.
void KyDataSources::AssignActive(const KyDataSources& other) {
    Clear();
    Name = other.Name;
    Active.Assign(other.Active);
    for (int i = 0; i < other.Active.Count(); ++i) {
        const KyObject* line = other.Active.Get(i);
        auto* config = new KyDatasourceConfig(line->Name);
        // Counts only when the type is missing from other; otherwise Assign replaces these flags
        // with the source's.
        config->Flags = line->Flags;
        const KyDatasourceConfig* source = other.FindConfig(line->Name);
        config->Assign(source);
        // Assign leaves this out, and without it a list emptied since the load would not be
        // written as empty.
        if (source)
            config->HeldAtLoad = source->HeldAtLoad;
        // Assign has put the source's title here, so the line's own extension is restored last.
        config->Title = line->Title;
        Add(config);
    }
}

bool KyDataSources::Unplug(const std::string& type) {
    KyDatasourceConfig* config = FindConfig(type);
    if (!config)
        return false;
    // Taken out of the set before it is deleted, so the set never holds a dangling pointer.
    // Pointers got earlier from GetAssociations, GetInside or GetDefaults for this type die with
    // it.
    Remove(config);
    delete config;
    SaveToRegistry(AppRootKey);
    return true;
}

KyObjects& KyDataSources::BuildAllExtensions() {
    AllExtensions.Clear();
    for (int i = 0; i < Count(); ++i)
        AllExtensions.AddMissing(Get(i)->Associations);
    return AllExtensions;
}

// The gathered list is reused while it has items, so changed associations show up here only after
// BuildAllExtensions. The result points into AllExtensions, which the next build clears.
KyObject* KyDataSources::FindByExtension(const std::string& extension) {
    if (AllExtensions.Count() == 0)
        BuildAllExtensions();
    return AllExtensions.FindByTitle(extension);
}

KyObject* KyDataSources::AddExtension(const std::string& type, const std::string& extension) {
    // Rebuilt first so that the ownership test sees associations changed since the last build.
    BuildAllExtensions();
    if (KyObject* owned = AllExtensions.FindByTitle(extension))
        return owned;
    KyDatasourceConfig* config = FindConfig(type);
    if (!config)
        return nullptr;
    const int index = config->Associations.IndexOf(type, extension);
    if (index >= 0)
        return config->Associations.Get(index);
    // Same shape as the items FoldDuplicates adds: the type as name, the extension as title. Null
    // is returned above when the type is not in the set.
    auto* item = new KyObject(type, config->Flags);
    item->Title = extension;
    config->Associations.Add(item);
    return item;
}

// True means the type is in the set, not that it had the extension.
bool KyDataSources::RemoveExtension(const std::string& type, const std::string& extension) {
    KyDatasourceConfig* config = FindConfig(type);
    if (!config)
        return false;
    config->Associations.DeleteItem(type, extension);
    return true;
}

KyDatasourceConfig* KyDataSources::FindConfig(const std::string& type) const {
    return Find(type);
}

// Points to the config's own list, so edits through it change the set; null for an unknown type.
KyObjects* KyDataSources::GetAssociations(const std::string& type) const {
    KyDatasourceConfig* config = FindConfig(type);
    return config ? &config->Associations : nullptr;
}

KyObjects* KyDataSources::GetInside(const std::string& type) const {
    KyDatasourceConfig* config = FindConfig(type);
    return config ? &config->Inside : nullptr;
}

KyObjects* KyDataSources::GetDefaults(const std::string& type) const {
    KyDatasourceConfig* config = FindConfig(type);
    return config ? &config->Default : nullptr;
}

int KyDataSources::GetTypeState(const std::string& type) const {
    const KyDatasourceConfig* config = FindConfig(type);
    if (!config)
        return 3;
    // Tested before the container bit, so a type with both bits (flags 3) gives 2.
    if (config->Flags & kTreeView)
        return 2;
    return (config->Flags & kComplex) ? 1 : 0;
}

std::string KyDataSources::GetInfoValue(const std::string& type, const std::string& key) const {
    std::string file = IncludeTrailingBackslash(SharedFolder) + type + ".txt";
    // The common file stands in only when the type has no file of its own; a key missing from the
    // type's file is not looked up there.
    if (!FileExists(file))
        file = ProgramDir + "\\kydatasource.txt";
    TStringList lines;
    if (!lines.LoadFromFile(file))
        return std::string();
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        const size_t equals = line.find('=');
        // Splits at the first equals sign, so "a=b=c" gives "b=c" for key "a". Case is ignored,
        // the first match wins, and a missing key and an empty value both give an empty string.
        if (equals != std::string::npos && AnsiSameText(line.substr(0, equals), key))
            return line.substr(equals + 1);
    }
    return std::string();
}

std::string KyDataSources::GetDisplayName(const std::string& title) const {
    if (title.starts_with("."))
        return GetFileTypeName(title, GetLangString("LanguageCode"));
    return title;
}

// Tries the icon location of the extension, then that of the type owning it, then the program's
// default icon. Text without a leading dot goes straight to the default. Not const because
// FindByExtension may fill AllExtensions.
std::string KyDataSources::GetIconFile(const std::string& text) {
    std::string location;
    if (text.starts_with(".")) {
        location = GetFileIconLocation("1" + text);
        if (location.empty())
            if (const KyObject* owner = FindByExtension(text))
                location = ProgIDIconLocation(owner->Name);
    }
    return location.empty() ? ProgramDir + "\\kydatasource.ico" : location;
}

std::string KyDataSources::GetHelpFile(const std::string& type) const {
    return IncludeTrailingBackslash(SharedFolder) + type + ".hlp";
}

// Reads Active rather than the types, so a set loaded without a zone path gives an empty text.
std::string KyDataSources::GetExtensionsText() const {
    std::string text;
    for (int i = 0; i < Active.Count(); ++i)
        if (Active.Get(i)->Title.starts_with("."))
            text += Active.Get(i)->Title + "|";
    return text;
}

// Takes every inside title without testing for a leading dot; an unknown type gives an empty text.
std::string KyDataSources::GetInsideText(const std::string& type) const {
    std::string text;
    if (const KyObjects* inside = GetInside(type))
        for (int i = 0; i < inside->Count(); ++i)
            text += inside->Get(i)->Title + "|";
    return text;
}

// Exclude masks win over include masks, and an empty include list admits every name. A type that
// is not in the set has no masks to fail, so the file matches.
bool KyDataSources::MatchesMasks(const std::string& type, const std::string& fileName) const {
    const KyDatasourceConfig* config = FindConfig(type);
    if (!config)
        return true;
    bool included = config->MasksInclude.Count() == 0;
    for (int i = 0; i < config->MasksInclude.Count() && !included; ++i)
        included = MatchMask(fileName, config->MasksInclude.Get(i)->Name);
    if (!included)
        return false;
    for (int i = 0; i < config->MasksExclude.Count(); ++i)
        if (MatchMask(fileName, config->MasksExclude.Get(i)->Name))
            return false;
    return true;
}
