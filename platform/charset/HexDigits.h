// The value of one hexadecimal digit, for the readers of registry, GUID, RTF and HTML texts.
#pragma once

// 0-15, or -1 when c is no hexadecimal digit; either letter case.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
