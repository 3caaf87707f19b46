/*
 * Stores users and groups in an ini file at two levels. An adapter reads and writes the list of
 * its items' names, flags and titles; each user or group reads and writes a section of its own,
 * with its id and its password or zone rights. The list is loaded first, because that creates the
 * items whose own Load fills in the rest. Two checks decide which account names and passwords are
 * acceptable.
 */
#include "server/KyAccounts.h"

#include "kernel/KyIniUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"

#include <algorithm>

namespace {

// Name, flags and title of a list entry; the title keeps its commas.
struct ListEntry {
    std::string Name;
    int Flags = 0;
    std::string Title;
};

// Takes the fields off the front one by one: "sales,2,North, South" gives the name "sales", flags
// 2 and the title "North, South". A bare name keeps flags 0 and an empty title.
ListEntry ParseListEntry(std::string entry) {
    ListEntry parsed;
    parsed.Name = FetchToken(entry, ",");
    if (!entry.empty()) {
        parsed.Flags = StrToIntDef(FetchToken(entry, ","), 0);
        parsed.Title = entry;
    }
    return parsed;
}

template <class Adapter> void SaveList(const Adapter& list, const std::string& file) {
    TStringList entries;
    for (int i = 0; i < list.Count(); ++i) {
        const auto* item = list.Get(i);
        entries.Add(item->Title.empty()
                        ? item->Name
                        : item->Name + "," + IntToStr(item->Flags) + "," + item->Title);
    }
    WriteIniList(file, list.Name, entries);
}

template <class Adapter, class Item> void LoadList(Adapter& list, const std::string& file) {
    list.Clear();
    TStringList entries;
    ReadIniList(file, list.Name, entries);
    for (int i = 0; i < entries.Count(); ++i) {
        const ListEntry entry = ParseListEntry(entries.Strings(i));
        // An entry such as ",2,North" names no item and is skipped.
        if (entry.Name.empty())
            continue;
        auto* item = new Item(entry.Name);
        item->Flags = entry.Flags;
        item->Title = entry.Title;
        list.Add(item);
    }
}

// The section's title replaces the list's only when the section has one.
void LoadTitle(const TIniFile& ini, const std::string& section, std::string& title) {
    if (ini.ValueExists(section, "Title"))
        title = ini.ReadString(section, "Title", "");
}

} // namespace

// A comma would split a list entry, and in a session field the user from the password; CommandOf
// turns "?" into "|"; "]", "=" and line breaks have a meaning in an ini file.
bool IsValidAccountName(const std::string& name) {
    return !name.empty() && name.find_first_of(",]=?|$\r\n") == std::string::npos;
}

// An empty password passes. The cast keeps bytes from 0x80 up acceptable: as a signed char they
// would be negative and so count as below 0x20.
bool IsValidPassword(const std::string& password) {
    return std::none_of(password.begin(), password.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

void KyUser::Load(const std::string& file) {
    const TIniFile ini(file);
    const std::string section = SectionName();
    // A missing key resets its field, so a user without a section ends up disabled with an empty
    // password; only the title stays.
    Id = ini.ReadInteger(section, "GroupId", 0);
    LoadTitle(ini, section, Title);
    Password = ini.ReadString(section, "Password", "");
    Enabled = ini.ReadInteger(section, "Enabled", 0);
}

void KyUser::Save(const std::string& file) const {
    TIniFile ini(file);
    const std::string section = SectionName();
    ini.WriteInteger(section, "GroupId", Id);
    ini.WriteString(section, "Title", Title);
    ini.WriteString(section, "Password", Password);
    ini.WriteInteger(section, "Enabled", Enabled ? 1 : 0);
}

int KyGroup::GetRights(const std::string& zone) const {
    for (const KyZoneRights& entry : Zones)
        if (AnsiSameText(entry.Zone, zone))
            return entry.Rights;
    return 0;
}

// Changes a listed zone only; for an unknown one it does nothing, and AddZone is needed.
void KyGroup::SetRights(const std::string& zone, int rights) {
    for (KyZoneRights& entry : Zones)
        if (AnsiSameText(entry.Zone, zone)) {
            entry.Rights = rights;
            return;
        }
}

// Keeps one entry per zone, ignoring case: "North" with 1, then "NORTH" with 3, leaves "North"
// with 3.
void KyGroup::AddZone(const std::string& zone, int rights) {
    if (zone.empty())
        return;
    for (const KyZoneRights& entry : Zones)
        if (AnsiSameText(entry.Zone, zone)) {
            SetRights(zone, rights);
            return;
        }
    Zones.push_back({zone, rights});
}

void KyGroup::Load(const std::string& file) {
    Zones.clear();
    const TIniFile ini(file);
    const std::string section = SectionName();
    Id = ini.ReadInteger(section, "GroupId", 0);
    LoadTitle(ini, section, Title);
    TStringList entries;
    ReadIniList(file, section, entries);
    for (int i = 0; i < entries.Count(); ++i) {
        std::string rest = entries.Strings(i);
        const std::string zone = FetchToken(rest, ",");
        // What follows the first comma must be a number: "North,3" gives 3, while "North" alone
        // gives -1 and is dropped.
        const int rights = StrToIntDef(rest, -1);
        // -1 cannot tell "-1" from no number; rights are bits, so a negative entry is as
        // unusable as a word.
        if (rights >= 0)
            AddZone(zone, rights);
    }
}

void KyGroup::Save(const std::string& file) const {
    TIniFile ini(file);
    const std::string section = SectionName();
    ini.WriteInteger(section, "GroupId", Id);
    ini.WriteString(section, "Title", Title);
    TStringList entries;
    for (const KyZoneRights& entry : Zones)
        entries.Add(entry.Zone + "," + IntToStr(entry.Rights));
    WriteIniList(file, section, entries);
}

void KyUsersAdapter::Load(const std::string& file) {
    LoadList<KyUsersAdapter, KyUser>(*this, file);
}
void KyUsersAdapter::Save(const std::string& file) const {
    SaveList(*this, file);
}
void KyGroupsAdapter::Load(const std::string& file) {
    LoadList<KyGroupsAdapter, KyGroup>(*this, file);
}
void KyGroupsAdapter::Save(const std::string& file) const {
    SaveList(*this, file);
}
