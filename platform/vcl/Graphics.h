// Colours as the class library writes them: 0x00BBGGRR for a colour of its own, or a system
// colour (the high bit set) that follows the desktop's palette.
#pragma once

#include <cstdint>

using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);

inline constexpr bool IsSystemColor(TColor color) {
    return color < 0;
}
