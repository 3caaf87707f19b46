// The MIME table is read afresh at every lookup, so an administrator's edit counts at once.
#include "server/KyMimeTypes.h"

#include "kernel/Appdef.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinPaths.h"

#include <string_view>

namespace {

constexpr size_t kMaxTableBytes = 1 << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The extension's token: lower case, without its dot; "bin" for a name without one.
std::string ExtensionToken(const std::string& name) {
    // Request paths come with "/", stored names with "\".
    const std::string extension = ExtractFileExt(name.substr(name.find_last_of("\\/:") + 1));
    return extension.size() > 1 ? AnsiLowerCase(std::string_view(extension).substr(1)) : "bin";
}

// The type of a table line that lists the token among its extensions; empty when it does
// not. A "#" ends the line's text.
std::string TypeOfLine(std::string_view line, const std::string& token) {
    line = line.substr(0, line.find('#'));
    std::string type;
    size_t at = 0;
    while (true) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        if (at == line.size())
            return {};
        size_t end = at;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        const std::string_view word = line.substr(at, end - at);
        if (type.empty())
            type = word;
        else if (AnsiLowerCase(word) == token)
            return type;
        at = end;
    }
}

} // namespace

std::string GetMimeType(const std::string& name, const std::string& tablePath) {
    std::string linuxPath, table;
    DWORD error = 0;
    if (!WinPathToLinux(tablePath, linuxPath) ||
        !ReadWholeFile(linuxPath, table, kMaxTableBytes, error))
        return DefaultMimeType;
    const std::string token = ExtensionToken(name);
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos)
            end = table.size();
        std::string type = TypeOfLine(std::string_view(table).substr(start, end - start), token);
        if (!type.empty())
            return type;
        start = end + 1;
    }
    return DefaultMimeType;
}

std::string GetMimeType(const std::string& name) {
    return GetMimeType(name, ProgramDir + "\\mime.types");
}
