/*
 * Holds one field: its ids, flags, text value and an optional binary buffer of its own. It has two
 * text forms: HeaderText and ParseHeader handle the comma-separated definition, AsText and Parse
 * the "name:value" form. ParseHeader tolerates some bad items and marks them in Status, so its
 * result alone does not tell that a definition was flawless.
 */
#include "kernel/KyRecString.h"

#include "kernel/KyFlags.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"

#include <charconv>
#include <cstring>

namespace {

constexpr int kStatusBadDefinition = 4096;

// The whole item as a decimal number, or false.
bool ReadNumber(const std::string& item, long long& value) {
    const char* begin = item.data();
    const char* end = begin + item.size();
    // from_chars accepts a minus sign but no plus, so the plus is stepped over first.
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole item has to be consumed: "12x" stops at the x and fails.
    return ec == std::errc() && ptr == end && begin != end;
}

// Leading blanks, an optional sign, then digits up to the first other character.
int LeadingNumber(const std::string& item) {
    size_t i = 0;
    while (i < item.size() && item[i] == ' ')
        ++i;
    bool negative = false;
    if (i < item.size() && (item[i] == '-' || item[i] == '+'))
        negative = item[i++] == '-';
    uint32_t value = 0;
    for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint32_t>(item[i] - '0'); // wraps as a 32-bit number
    // Negating while still unsigned avoids signed overflow: for "-1", 0 - 1 wraps to 4294967295,
    // which becomes -1 as an int.
    return static_cast<int>(negative ? 0u - value : value);
}

} // namespace

KyRecString::KyRecString(const std::string& name, const std::string& value)
    : KyObject(name), Value(value) {}

KyRecString::KyRecString(const std::string& name, const std::string& value, int flags)
    : KyObject(name, flags), Value(value) {}

KyRecString::KyRecString(const std::string& name, const std::string& value, const void* data,
                         int length)
    : KyObject(name), Value(value) {
    SetData(data, length);
}

KyRecString::KyRecString(uint16_t rid, uint16_t iid, int flags, const std::string& name,
                         const std::string& title)
    : KyObject(name, flags), RID(rid), IID(iid) {
    Title = title;
}

KyRecString::KyRecString(uint16_t rid, uint16_t iid, int flags, const std::string& value,
                         const void* data, int length)
    : KyObject(std::string(), flags), RID(rid), IID(iid), Value(value) {
    SetData(data, length);
}

// The base copy brings Id and Status along, unlike AssignHeader. The buffer is duplicated through
// SetData, since a unique_ptr cannot be shared between two fields.
KyRecString::KyRecString(const KyRecString& other)
    : KyObject(other), RID(other.RID), IID(other.IID), Value(other.Value), Words(other.Words),
      WordsLimit(other.WordsLimit), WordsReader(other.WordsReader) {
    SetData(other.Data.get(), other.DataLen);
}

void KyRecString::SetData(const void* data, int length) {
    // Null data or a length of zero or less drops the old buffer, so DataLen is above zero only
    // when a buffer exists.
    if (!data || length <= 0) {
        Data.reset();
        DataLen = 0;
        return;
    }
    Data = std::make_unique<char[]>(static_cast<size_t>(length));
    std::memcpy(Data.get(), data, static_cast<size_t>(length));
    DataLen = length;
}

int KyRecString::AsInteger() const {
    // Text that is not an integer gives 0.
    return StrToIntDef(Value, 0);
}

std::string KyRecString::HeaderText() const {
    return std::to_string(RID) + "," + std::to_string(IID) + "," + std::to_string(Flags) + "," +
           Name + "," + Title;
}

bool KyRecString::ParseHeader(const std::string& line) {
    TStringList items;
    SplitText(line, items, ",");
    // Too few items leave everything but Status untouched, and this is the only case that returns
    // false.
    if (items.Count() < 4) {
        Status = kStatusBadDefinition;
        return false;
    }
    long long rid = 0;
    long long iid = 0;
    if (!ReadNumber(items.Strings(0), rid)) {
        Status = kStatusBadDefinition;
        // Needed because from_chars may already have stored a leading part: "12x" leaves 12 in rid
        // although the item is refused.
        rid = 0;
    }
    if (!ReadNumber(items.Strings(1), iid)) {
        Status = kStatusBadDefinition;
        iid = 0;
    }
    // Only the low 16 bits are kept: 65537 becomes 1.
    RID = static_cast<uint16_t>(rid);
    IID = static_cast<uint16_t>(iid);
    Flags = LeadingNumber(items.Strings(2));
    // The item may hold a number or flag names. Names have no leading digits and so read as 0,
    // which sends them to the name parser; a literal "0" goes there too.
    if (Flags == 0)
        Flags = ParseFlagNames(items.Strings(2));
    Name = items.Strings(3);
    // A missing title is filled in and the field is still accepted, with the bad status set.
    if (items.Count() == 4) {
        Status = kStatusBadDefinition;
        Title = "No Title";
    } else {
        Title = items.Strings(4);
    }
    return true;
}

std::string KyRecString::AsText() const {
    // A single CR or LF is enough for the brackets, because Parse ends an unbracketed value at the
    // first CR LF.
    if (Value.find_first_of("\r\n") != std::string::npos)
        return Name + ":[[" + Value + "]]";
    return Name + ":" + Value;
}

void KyRecString::Parse(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        // Without a colon only the name is cleared; Value keeps what it held.
        Name.clear();
        return;
    }
    const std::string_view whole(text);
    Name = TrimToAlnum(whole.substr(0, colon));
    // A colon at the very end is fine: colon + 1 then equals the size, which compare accepts as an
    // empty range.
    if (text.compare(colon + 1, 2, "[[") == 0) {
        const size_t close = text.find("]]", colon + 3);
        if (close == std::string::npos)
            Value.clear();
        else
            Value.assign(whole.substr(colon + 3, close - colon - 3));
        return;
    }
    // The value runs to the first CR LF, or to the end of the text when none follows (long
    // descriptors must not be cut at FetchToken's 1000 characters).
    const size_t lineEnd = text.find("\r\n", colon + 1);
    // For "A:xy" followed by CR LF, colon is 1 and lineEnd is 4, giving 4 - 1 - 1 = 2 characters,
    // which then pass through Unquote.
    Value = Unquote(whole.substr(colon + 1, lineEnd == std::string::npos ? std::string::npos
                                                                         : lineEnd - colon - 1));
}
