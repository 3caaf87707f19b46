// A zone's redirect table: lines "<folder>|<address>" in the list RedirectTable of its
// database.ini, through which result pages link to documents. RedirectPath runs on the
// HTTP server's connection threads; a page reads the file once for all its items.
#include "core/KyUInterface.h"

#include "core/KyDataModule.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"

namespace {

const char* const kRedirectSection = "RedirectTable";

// The address earlier versions wrote for an include folder: "file://" and the folder with every
// pair of backslashes removed and every other backslash made a slash (C:\Docs gave
// file://C:/Docs, \\server\share gave file://server/share).
std::string FileLink(const std::string& folder) {
    std::string link = StringReplaceAll(folder, "\\\\", "");
    for (char& c : link)
        if (c == '\\')
            c = '/';
    return "file://" + link;
}

} // namespace

void KyUInterface::ReadRedirectTable(const std::string& zone, TStringList& table) const {
    const std::string iniPath = ZoneIniPath(zone);
    if (!iniPath.empty())
        ReadIniList(iniPath, kRedirectSection, table);
}

void KyUInterface::WriteRedirectTable(const std::string& zone, const TStringList& table) const {
    const std::string iniPath = ZoneIniPath(zone);
    if (iniPath.empty())
        return;
    TIniFile(iniPath).EraseSection(kRedirectSection);
    WriteIniList(iniPath, kRedirectSection, table);
}

void KyUInterface::UpdateRedirectTable(const std::string& zone) {
    std::string folder;
    if (!dataModule_ || !dataModule_->GetBaseScope(zone, *ScopeInclude, *ScopeExclude, folder))
        return;
    TStringList table;
    ReadRedirectTable(zone, table);
    TStringList kept;
    for (int i = 0; i < table.Count(); ++i) {
        const std::string& line = table.Strings(i);
        bool dead = false;
        for (int j = 0; j < ScopeInclude->Count() && !dead; ++j) {
            const std::string& path = ScopeInclude->Get(j)->Title;
            dead = !path.empty() && line == path + "|" + FileLink(path);
        }
        if (!dead)
            kept.Add(line);
    }
    if (kept.Count() != table.Count())
        WriteRedirectTable(zone, kept);
}

std::optional<KyUInterface::RedirectedPath>
KyUInterface::RedirectPath(const std::string& zone, const std::string& path) const {
    TStringList table;
    ReadRedirectTable(zone, table);
    return RedirectPath(table, path);
}

std::optional<KyUInterface::RedirectedPath> KyUInterface::RedirectPath(const TStringList& table,
                                                                       const std::string& path) {
    for (int i = 0; i < table.Count(); ++i) {
        const std::string& line = table.Strings(i);
        const size_t bar = line.find('|');
        // A line without "|" names no target.
        if (bar == std::string::npos || bar == 0)
            continue;
        const std::string_view source(line.data(), bar);
        // Mended: the leading source alone is replaced, once, so a path holding its folder
        // twice keeps its second one, and a target holding its own source cannot loop. And a
        // folder is matched whole: C:\Docs is no part of C:\Docs2\a.txt.
        if (path.compare(0, source.size(), source) != 0)
            continue;
        const bool wholeFolder = path.size() == source.size() || source.back() == '\\' ||
                                 source.back() == '/' || path[source.size()] == '\\' ||
                                 path[source.size()] == '/';
        if (wholeFolder)
            return RedirectedPath{line.substr(bar + 1), path.substr(source.size())};
    }
    return std::nullopt;
}
