#include "setup/KyInstallTypes.h"

#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"
#include "platform/win/WinFiles.h"

#include <string>
#include <vector>

namespace {

struct ShippedType {
    const char* name;
    int flags; // the flags the library's class reports
    const char* title;
    std::vector<const char*> extensions;
    int icon; // the shell icon of its documents
};

// The universal converter takes the office and document formats that no other converter
// of the library reads.
const std::vector<ShippedType>& ShippedTypes() {
    static const std::vector<ShippedType> types = {
        {"KyFiles", 18, "Local disks and folders", {}, 3},
        {"KyNetwork", 18, "Network shares", {}, 13},
        {"KyMSWord", 16, "Word documents", {".doc"}, 72},
        {"KyRTF", 16, "RTF documents", {".rtf"}, 72},
        {"KyText", 16, "Text files", {".txt"}, 70},
        {"KyHtml", 16, "HTML documents", {".htm", ".html"}, 71},
        {"KyUniconv", 32, "Universal converter", {".pdf", ".xls", ".ppt", ".wri", ".wps"}, 1},
    };
    return types;
}

// What a new zone of a listing source indexes unless told otherwise.
const std::vector<std::pair<const char*, const char*>> kDefaults = {
    {"KyMSWord", ".doc"}, {"KyRTF", ".rtf"},   {"KyText", ".txt"},
    {"KyHtml", ".htm"},   {"KyHtml", ".html"},
};

KyObject* Item(const std::string& name, int flags, const std::string& title) {
    auto* item = new KyObject(name, flags);
    item->Title = title;
    return item;
}

// The extension's class and its icon, unless the extension has a class already.
void RegisterIcon(const ShippedType& type, const std::string& extension) {
    if (!RegReadString(HKEY_CLASSES_ROOT, extension, "").empty())
        return;
    const std::string className = std::string(type.name) + ".Document";
    // The shell's icon set of the program folder, wherever this step itself runs from.
    RegisterFileIcon(className, extension,
                     ProgramDir + "\\Icons\\Shell32.dll," + std::to_string(type.icon));
}

void CopyDescription(const std::string& type, const std::string& sharedFolder) {
    const std::string target = sharedFolder + "\\" + type + ".txt";
    if (!FileExists(target))
        CopyFileA(ProgramDir + "\\Shared\\" + type + ".txt", target, TRUE);
}

} // namespace

bool InstallDocumentTypes() {
    KyDataSources set;
    set.LoadFromRegistry(HKEY_LOCAL_MACHINE);
    int added = 0;
    for (const ShippedType& type : ShippedTypes()) {
        for (const char* extension : type.extensions)
            RegisterIcon(type, extension);
        if (set.FindConfig(type.name))
            continue;
        auto* config = new KyDatasourceConfig(type.name);
        config->Flags = type.flags;
        config->Title = type.title;
        for (const char* extension : type.extensions)
            config->Associations.Add(Item(type.name, type.flags, extension));
        if (type.flags & 0x2)
            for (const auto& [owner, extension] : kDefaults)
                config->Default.Add(Item(owner, 16, extension));
        set.Add(config);
        ++added;
    }
    if (added > 0) {
        set.SaveToRegistry(HKEY_LOCAL_MACHINE);
        WriteConsoleLine("Document types: " + std::to_string(added) + " added to " + ProgramKey() +
                         "\\DataSources");
    }
    const std::string shared = GetSharedFolder();
    CreateDirectoryA(shared);
    for (const ShippedType& type : ShippedTypes())
        CopyDescription(type.name, shared);
    return true;
}
