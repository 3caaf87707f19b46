// The flag bits shared by the kernel, the sources and the application core, and their names
// in definition texts and printed type texts.
#pragma once

#include <string>

// Fields and stored records.
inline constexpr int RF_INDEX = 0x1;
inline constexpr int RF_STORE = 0x2;
inline constexpr int RF_NOTPARSE = 0x4;
inline constexpr int RF_DATADESC = 0x8;
inline constexpr int RF_ACTIVE = 0x1000;
inline constexpr int RF_DELETED = 0x2000;
// Documents.
inline constexpr int DF_ACTIVE = 0x4000;
inline constexpr int DF_DELETED = 0x8000;
// Commands.
inline constexpr int CMD_INFO = 0x1;
inline constexpr int CMD_SELECT = 0x2;
inline constexpr int CMD_INSERT = 0x4;
inline constexpr int CMD_UPDATE = 0x8;
inline constexpr int CMD_DELETE = 0x10;
inline constexpr int CMD_CREATE = 0x20;
inline constexpr int CMD_DROP = 0x40;
// Sources and result sets.
inline constexpr int DS_COMPLEX = 0x1;
inline constexpr int DS_TREEVIEW = 0x2;
inline constexpr int DS_PERSISTENT = 0x10;
inline constexpr int DS_TEMPORY = 0x20;
inline constexpr int DS_COMPLETE = 0x400;
inline constexpr int DS_NUMBERED = 0x800;
inline constexpr int DS_CACHED = 0x1000;
// Field types.
inline constexpr int FIELD_INT = 0x10000;
inline constexpr int FIELD_STRING = 0x20000;
inline constexpr int FIELD_BLOB = 0x40000;
inline constexpr int FIELD_RDATA = 0x80000;

// The 16-bit OR of the RF_ and DF_ flags whose names occur anywhere in the text (case
// counts; any separator works). Other names are not read.
int ParseFlagNames(const std::string& text);

// The CMD_, DS_ and FIELD_ names of the set bits joined by " | "; a bit that is both a
// command and a source flag prints both names; RF_ and DF_ names are never printed.
std::string FlagsToText(int flags);
