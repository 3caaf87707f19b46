// The Windows-form path of a picture of the shipped icon set in the source tree.
#pragma once

#include "platform/win/WinPaths.h"

#include <filesystem>
#include <string>

inline std::string ShippedIconPath(const std::string& file) {
    std::string path;
    LinuxPathToWin(
        (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "program" / "Icons" / file)
            .lexically_normal()
            .string(),
        path);
    return path;
}
