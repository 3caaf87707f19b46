// A zone's redirect table: lines "<folder prefix>|<link prefix>" in the list RedirectTable of
// its database.ini, through which result pages link to documents. RedirectPath runs on the
// HTTP server's connection threads and reads the file at each call.
#include "core/KyUInterface.h"

#include "core/KyDataModule.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"

namespace {

const char* const kRedirectSection = "RedirectTable";

// "file://" and the folder with every pair of backslashes removed and every other backslash
// made a slash: C:\Docs gives file://C:/Docs, \\server\share gives file://server/share.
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
    std::string whole;
    for (int i = 0; i < table.Count(); ++i)
        whole += table.Strings(i) + "\r\n";
    for (int i = 0; i < ScopeInclude->Count(); ++i) {
        const std::string& path = ScopeInclude->Get(i)->Title;
        if (path.empty() || whole.find(path + "|") != std::string::npos)
            continue;
        const std::string line = path + "|" + FileLink(path);
        table.Add(line);
        // A folder listed twice gets one line.
        whole += line + "\r\n";
    }
    WriteRedirectTable(zone, table);
}

std::string KyUInterface::RedirectPath(const std::string& zone, const std::string& path) const {
    TStringList table;
    ReadRedirectTable(zone, table);
    for (int i = 0; i < table.Count(); ++i) {
        const std::string& line = table.Strings(i);
        const size_t bar = line.find('|');
        // A line without "|" names no target.
        if (bar == std::string::npos || bar == 0)
            continue;
        const std::string_view source(line.data(), bar);
        // Mended: the leading source alone is replaced, once, so a path holding its folder
        // twice keeps its second one, and a target holding its own source cannot loop.
        if (path.compare(0, source.size(), source) == 0)
            return line.substr(bar + 1) + path.substr(source.size());
    }
    return {};
}
