/*
 * Fetches a string value with two queries, one for its size and one for its bytes, and leaves the
 * caller's text untouched on failure.
 */
#include "platform/win/RegistryText.h"

LONG RegQueryText(HKEY key, const std::string& valueName, std::string& text) {
    DWORD type = 0;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, valueName, &type, nullptr, &size);
    if (result != static_cast<LONG>(ERROR_SUCCESS))
        return result;
    if (type != REG_SZ)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    std::string data(size, '\0');
    if (size > 0) {
        result =
            RegQueryValueExA(key, valueName, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (result != static_cast<LONG>(ERROR_SUCCESS))
            return result;
        data.resize(size);
    }
    // A stored terminating zero counts in the size, so "abc" arrives as 4 bytes and is cut to 3.
    // Data without a zero stays whole, and an empty value gives an empty text.
    const size_t zero = data.find('\0');
    if (zero != std::string::npos)
        data.resize(zero);
    text = std::move(data);
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegQueryText(HKEY root, const std::string& subKey, const std::string& valueName,
                  std::string& text) {
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExA(root, subKey, 0, KEY_READ, &key);
    if (result != static_cast<LONG>(ERROR_SUCCESS))
        return result;
    const LONG queried = RegQueryText(key, valueName, text);
    RegCloseKey(key);
    return queried;
}
