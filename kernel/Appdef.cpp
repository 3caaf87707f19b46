/*
 * Keeps the process-wide program definition and fills it from key=value text.
 * LoadProgramDefinition gets its values through InitTextValue, then uses vendor, name and version
 * to form the registry key whose Path may replace ProgramDir. The results stay in globals, so
 * readers depend on that call having run first.
 */
#include "kernel/Appdef.h"

#include "kernel/KyRegistryUtils.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"

std::string AppVendor;
std::string AppName;
std::string AppVersion;
std::string KernelInitText;
std::string ProgramDir;
std::string DefaultDBPath;
HKEY AppRootKey = nullptr;
bool ProcessStopFlag = false;
bool DebugFailedFiles = false;
bool DebugDescList = false;
bool DebugRequests = false;

std::string InitTextValue(const std::string& text, const std::string& key) {
    size_t start = 0;
    // A CR LF pair yields an extra empty line, skipped for want of "=". With no line end left, end
    // becomes the text size, so start passes it and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos && AnsiSameText(line.substr(0, equals), key))
            return std::string(line.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

bool LoadProgramDefinition(const std::string& initText) {
    KernelInitText = initText;
    // These three must be set before ProgramKey is called below, since it joins the globals into
    // the registry path.
    AppVendor = InitTextValue(initText, "Vendor");
    AppName = InitTextValue(initText, "Name");
    AppVersion = InitTextValue(initText, "Version");
    AppRootKey =
        InitTextValue(initText, "UserRegKey") == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // A missing or empty Path keeps the folder the program entry found: an empty program
    // folder would make every later path resolve against the root.
    const std::string path = RegReadString(HKEY_LOCAL_MACHINE, ProgramKey(), "Path");
    if (!path.empty())
        ProgramDir = ExcludeTrailingBackslash(path);
    return !AppVendor.empty() && !AppName.empty() && !AppVersion.empty();
}

std::string ProgramKey() {
    return "SOFTWARE\\" + AppVendor + "\\" + AppName + "\\" + AppVersion;
}
