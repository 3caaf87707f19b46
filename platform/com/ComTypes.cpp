/*
 * Defines the two base interface identifiers and converts class identifiers between GUID and their
 * 38-character braced text. The parser settles the length, braces and dashes first, so the fixed
 * positions it then hands to ReadHex all lie inside the text. The formatter writes the same layout
 * back.
 */
#include "platform/com/ComTypes.h"

#include "platform/charset/HexDigits.h"

#include <cstdio>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// Reads count hex digits at text[pos...]; false on anything else.
bool ReadHex(const std::string& text, size_t pos, size_t count, uint32_t& value) {
    // Counts of at most 8 digits fit 32 bits. "1F" gives 1, then 1 * 16 + 15 = 31.
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = HexDigit(text[pos + i]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

} // namespace

HRESULT CLSIDFromString(const std::string& text, CLSID* clsid) {
    // {8-4-4-4-12}
    if (!clsid || text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return CO_E_CLASSSTRING;
    // Filled locally, so a bad digit leaves the caller's *clsid untouched.
    GUID guid;
    uint32_t value = 0;
    if (!ReadHex(text, 1, 8, value))
        return CO_E_CLASSSTRING;
    guid.Data1 = value;
    if (!ReadHex(text, 10, 4, value))
        return CO_E_CLASSSTRING;
    guid.Data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text, 15, 4, value))
        return CO_E_CLASSSTRING;
    guid.Data3 = static_cast<uint16_t>(value);
    // The step from 22 to 25 skips the dash at 24.
    const size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytePositions[i], 2, value))
            return CO_E_CLASSSTRING;
        guid.Data4[i] = static_cast<uint8_t>(value);
    }
    *clsid = guid;
    return S_OK;
}

std::string StringFromCLSID(REFCLSID clsid) {
    // The text takes 38 characters and a terminator, 39 of the 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  clsid.Data1, clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
                  clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6],
                  clsid.Data4[7]);
    return text;
}
