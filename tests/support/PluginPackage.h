// Plug-in packages built byte by byte for the installer's tests, and the ini lists their
// kypack.ini is made of.
#pragma once

#include "platform/win/LittleEndian.h"

#include <cstdint>
#include <string>
#include <vector>

struct Packed {
    std::string name;
    std::string content;
};

// H, the sizes and their closing 0, the names text, the second text with its NUL at offset H,
// then the contents back to back.
inline std::string BuildPackage(const std::vector<Packed>& files,
                                const std::string& remark = "made") {
    std::string sizes, names, data;
    for (const Packed& file : files) {
        uint8_t size[4];
        PutLE32(size, static_cast<uint32_t>(file.content.size()));
        sizes.append(reinterpret_cast<const char*>(size), 4);
        names += file.name + "\r\n";
        data += file.content;
    }
    sizes.append(4, '\0');
    const std::string body = sizes + names + '\0' + remark;
    uint8_t length[4];
    PutLE32(length, static_cast<uint32_t>(4 + body.size()));
    return std::string(reinterpret_cast<const char*>(length), 4) + body + '\0' + data;
}

// An ini list: the section with its Count and one DataN line per entry.
inline std::string IniList(const std::string& name, const std::vector<std::string>& entries) {
    std::string text = "[" + name + "]\r\nCount=" + std::to_string(entries.size()) + "\r\n";
    for (size_t i = 0; i < entries.size(); ++i)
        text += "Data" + std::to_string(i) + "=" + entries[i] + "\r\n";
    return text;
}

// kypack.ini: the version beside the package's own list of document types, then the sections.
inline std::string PackIni(const std::string& version, const std::vector<std::string>& sections,
                           const std::vector<std::string>& dataSources = {}) {
    std::string text = IniList("DataSources", dataSources) + "Version=" + version + "\r\n";
    for (const std::string& section : sections)
        text += section;
    return text;
}
