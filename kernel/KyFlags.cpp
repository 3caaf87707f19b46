/*
 * Turns flag names into bits and bits into names, each direction with its own table. The tables
 * share no name, so what FlagsToText prints is not read back by ParseFlagNames. A flag missing
 * from a table is silently passed over in that direction.
 */
#include "kernel/KyFlags.h"

namespace {

struct FlagName {
    const char* name;
    int value;
};

const FlagName kReadableFlags[] = {
    {"RF_INDEX", RF_INDEX},       {"RF_STORE", RF_STORE},     {"RF_NOTPARSE", RF_NOTPARSE},
    {"RF_DATADESC", RF_DATADESC}, {"RF_ACTIVE", RF_ACTIVE},   {"RF_DELETED", RF_DELETED},
    {"DF_ACTIVE", DF_ACTIVE},     {"DF_DELETED", DF_DELETED},
};

const FlagName kPrintedFlags[] = {
    {"CMD_INFO", CMD_INFO},           {"CMD_SELECT", CMD_SELECT}, {"CMD_INSERT", CMD_INSERT},
    {"CMD_UPDATE", CMD_UPDATE},       {"CMD_DELETE", CMD_DELETE}, {"CMD_CREATE", CMD_CREATE},
    {"CMD_DROP", CMD_DROP},           {"DS_COMPLEX", DS_COMPLEX}, {"DS_TREEVIEW", DS_TREEVIEW},
    {"DS_PERSISTENT", DS_PERSISTENT}, {"DS_TEMPORY", DS_TEMPORY}, {"DS_COMPLETE", DS_COMPLETE},
    {"DS_NUMBERED", DS_NUMBERED},     {"DS_CACHED", DS_CACHED},   {"FIELD_INT", FIELD_INT},
    {"FIELD_STRING", FIELD_STRING},   {"FIELD_BLOB", FIELD_BLOB}, {"FIELD_RDATA", FIELD_RDATA},
};

} // namespace

int ParseFlagNames(const std::string& text) {
    int flags = 0;
    // Names are found as substrings, so separators and order do not matter, but case does, and a
    // longer word containing a name counts too.
    for (const FlagName& flag : kReadableFlags)
        if (text.find(flag.name) != std::string::npos)
            flags |= flag.value;
    return flags & 0xFFFF;
}

std::string FlagsToText(int flags) {
    std::string text;
    for (const FlagName& flag : kPrintedFlags) {
        // Names come out in table order, whatever the bits; flags of 0 give an empty text.
        if ((flags & flag.value) == 0)
            continue;
        if (!text.empty())
            text += " | ";
        text += flag.name;
    }
    return text;
}
