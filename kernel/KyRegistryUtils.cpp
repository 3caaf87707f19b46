/*
 * Reads and writes registry values through a scoped key handle that is closed on every return
 * path. Readers open an existing key and pass its handle to ReadText or ReadDword, while both
 * single-value writers go through WriteValue, which creates a missing key. The list functions
 * build on these same pieces. Opening a key and setting a value report through ReportDenied; a
 * failed query inside an open key just yields an empty text or 0.
 */
#include "kernel/KyRegistryUtils.h"

#include "kernel/Appdef.h"
#include "kernel/KyListEntries.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/MessageSink.h"

#include <cstring>

namespace {

// Access denied is the one failure the user is told of; every other one is silent.
LONG ReportDenied(LONG result, const char* function, const std::string& key) {
    if (result == static_cast<LONG>(ERROR_ACCESS_DENIED))
        MessageBoxA(nullptr, AppName,
                    std::string("ERROR_ACCESS_DENIED  ") + function + "(" + key + ")", MB_OK);
    return result;
}

// Owns one key handle for the length of a scope. Get() gives null when the open or create failed,
// so callers test it before use.
class OpenKey {
public:
    OpenKey(HKEY hive, const std::string& key, bool create, const char* function) {
        const LONG result = create ? RegCreateKeyExA(hive, key, &handle_)
                                   : RegOpenKeyExA(hive, key, 0, KEY_READ, &handle_);
        if (ReportDenied(result, function, key) != static_cast<LONG>(ERROR_SUCCESS))
            handle_ = nullptr;
    }
    ~OpenKey() {
        if (handle_)
            RegCloseKey(handle_);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY Get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

std::string ReadText(HKEY key, const std::string& value) {
    DWORD size = 0;
    // With no buffer, this call only asks for the stored size in bytes.
    if (RegQueryValueExA(key, value, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::string data(size, '\0');
    if (size > 0 && RegQueryValueExA(key, value, nullptr, reinterpret_cast<BYTE*>(data.data()),
                                     &size) != ERROR_SUCCESS)
        return {};
    // The second query sets size to the bytes it delivered, so the text is cut to that before the
    // zero is looked for. "abc" stored with its zero gives size 4, the zero is found at 3, and
    // three characters remain.
    data.resize(size);
    // Data stored without its terminating zero ends after the bytes read.
    const size_t zero = data.find('\0');
    if (zero != std::string::npos)
        data.resize(zero);
    return data;
}

int ReadDword(HKEY key, const std::string& value) {
    DWORD type = 0;
    DWORD number = 0;
    DWORD size = sizeof number;
    // The type and size are both checked, so a text or a shorter value gives 0 and not a partly
    // filled number.
    if (RegQueryValueExA(key, value, &type, reinterpret_cast<BYTE*>(&number), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof number)
        return 0;
    return static_cast<int>(number);
}

int WriteValue(HKEY hive, const std::string& key, const std::string& value, DWORD type,
               const BYTE* data, DWORD size, const char* function) {
    OpenKey open(hive, key, true, function);
    if (!open.Get())
        return 0;
    const LONG result = RegSetValueExA(open.Get(), value, type, data, size);
    return ReportDenied(result, function, key) == static_cast<LONG>(ERROR_SUCCESS) ? 1 : 0;
}

} // namespace

std::string RegReadString(HKEY hive, const std::string& key, const std::string& value) {
    OpenKey open(hive, key, false, "RegReadString");
    return open.Get() ? ReadText(open.Get(), value) : std::string();
}

int RegReadInt(HKEY hive, const std::string& key, const std::string& value) {
    OpenKey open(hive, key, false, "RegReadInt");
    return open.Get() ? ReadDword(open.Get(), value) : -1;
}

int RegWriteString(HKEY hive, const std::string& key, const std::string& value,
                   const std::string& text) {
    // The size counts the terminating zero, so "abc" is written as 4 bytes.
    return WriteValue(hive, key, value, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1), "RegWriteString");
}

int RegWriteInt(HKEY hive, const std::string& key, const std::string& value, int number) {
    const auto dword = static_cast<DWORD>(number);
    return WriteValue(hive, key, value, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                      sizeof dword, "RegWriteInt");
}

int RegReadList(HKEY hive, const std::string& key, TStringList& list) {
    OpenKey open(hive, key, false, "RegReadInt");
    if (!open.Get())
        return -1;
    const int count = ReadDword(open.Get(), "Count");
    std::vector<std::string> names;
    std::string name;
    DWORD type = 0;
    // Names are gathered before any entry is read; the first result other than success, such as
    // the end of the values, stops the loop.
    for (DWORD i = 0; RegEnumValueA(open.Get(), i, name, &type) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    for (const int index : ListEntryIndexes(names, count)) {
        const std::string entry = ReadText(open.Get(), ListEntryName(index));
        if (!entry.empty())
            list.Add(entry);
    }
    // This is the stored Count, not the number added: empty entries are skipped, so the list may
    // grow by less.
    return count;
}

int RegWriteList(HKEY hive, const std::string& key, const TStringList& list) {
    // If Count cannot be written, no entry is touched.
    if (!RegWriteInt(hive, key, "Count", list.Count()))
        return 0;
    for (int i = 0; i < list.Count(); ++i)
        RegWriteString(hive, key, ListEntryName(i), list.Strings(i));
    return list.Count();
}
