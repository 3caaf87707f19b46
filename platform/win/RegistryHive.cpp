/*
 * Reads and writes a tree of registry keys as REGEDIT4 text and keeps the rules of that tree.
 * Parse runs HiveParser over the lines: a key line finds or creates its key, the value lines after
 * it fill that key, and damage is added to an error list while the reading goes on. Text walks the
 * tree and writes each value in a form the parser takes. Names are held in the ANSI code page and
 * become UTF-8 only in the text, so AddSubKey and SetValue turn away names that could not be
 * written. Copying, destroying and writing use work lists instead of recursion.
 */
#include "platform/win/RegistryHive.h"

#include "platform/charset/Cp1251.h"
#include "platform/charset/HexDigits.h"
#include "platform/charset/Utf8Conversion.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr DWORD kRegSz = 1;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
constexpr size_t kHexBytesPerLine = 25;
constexpr std::string_view kHeader = "REGEDIT4";

bool HasControlCharacter(std::string_view text) {
    // The cast matters where char is signed: letters above 0x7F would be negative there and count
    // as control characters.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool HasUtf8Form(std::string_view ansi) {
    std::string ignored;
    return AnsiToUtf8(ansi, ignored);
}

// Names and texts in the tree are checked when they come in, so they always convert.
std::string ToFile(std::string_view ansi) {
    std::string utf8;
    AnsiToUtf8(ansi, utf8);
    return utf8;
}

std::string_view Trim(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

// The lines are views into text, which must outlive them. CR LF or a bare LF ends a line, and a
// line break at the very end adds no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// 1 to 8 hex digits.
bool ParseHexNumber(std::string_view digits, DWORD& number) {
    // Eight digits fill the 32 bits, so the shift below drops none; 1f goes to 1, then to 1 * 16 +
    // 15 = 31.
    if (digits.empty() || digits.size() > 8)
        return false;
    number = 0;
    for (char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        number = number << 4 | static_cast<DWORD>(digit);
    }
    return true;
}

// "01,ab, ff": two digits a byte; an empty list is no bytes.
bool ParseHexBytes(std::string_view list, std::string& bytes) {
    bytes.clear();
    if (Trim(list).empty())
        return true;
    for (;;) {
        const size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return false;
        bytes += static_cast<char>(HexDigit(item[0]) << 4 | HexDigit(item[1]));
        // The list may end only after an item, so a comma with nothing behind it fails: "01,"
        // leaves an empty item for the next turn.
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// A line that can only be the rest of hex data cut with a trailing "\".
bool IsHexContinuation(std::string_view line) {
    // The test for an empty line is needed, as all_of is true of no characters and a blank line
    // would pass as data.
    return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
        return HexDigit(c) >= 0 || c == ',' || c == ' ' || c == '\t' || c == '\\';
    });
}

// The text between quotes at the start of line, with \\ and \" undone; the line is left
// after the closing quote. An error text, or empty on success.
std::string ParseQuoted(std::string_view& line, std::string& text) {
    text.clear();
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '"') {
            line.remove_prefix(i + 1);
            return {};
        }
        if (line[i] == '\\') {
            if (i + 1 == line.size() || (line[i + 1] != '\\' && line[i + 1] != '"'))
                return "a \"\\\" in quotes that is neither \\\\ nor \\\"";
            // Steps onto the escaped character, which is then added as it stands, so an escaped
            // quote does not end the text.
            ++i;
        }
        text += line[i];
    }
    return "a quoted text without its closing quote";
}

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// REG_SZ data that reads back the same from its quoted form: one terminating zero, no other
// zero, no line breaks or other control characters but tabs, a UTF-8 form.
bool IsQuotableText(std::string_view data) {
    if (data.empty() || data.back() != '\0')
        return false;
    const std::string_view text = data.substr(0, data.size() - 1);
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }) &&
           HasUtf8Form(text);
}

std::string ValueLine(const RegistryValue& value) {
    std::string line = value.Name.empty() ? "@=" : Quoted(ToFile(value.Name)) + "=";
    // Text that fails the test is written as bytes under its type: REG_SZ data of a, zero, b, zero
    // becomes hex(1):61,00,62,00.
    if (value.Type == kRegSz && IsQuotableText(value.Data))
        return line + Quoted(ToFile(value.Data.substr(0, value.Data.size() - 1)));
    char number[24];
    if (value.Type == kRegDword && value.Data.size() == 4) {
        DWORD dword = 0;
        // From the last byte to the first, as the data is little-endian: 0a 00 00 00 gives
        // dword:0000000a.
        for (size_t i = 4; i-- > 0;)
            dword = dword << 8 | static_cast<unsigned char>(value.Data[i]);
        std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(dword));
        return line + number;
    }
    if (value.Type == kRegBinary)
        line += "hex:";
    else {
        // The type goes in hex, as ParseValue reads it. A kRegDword whose data is not 4 bytes
        // comes here too, so no byte is lost.
        std::snprintf(number, sizeof number, "hex(%x):", static_cast<unsigned>(value.Type));
        line += number;
    }
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < value.Data.size(); ++i) {
        // Bytes 25, 50 and so on start a new line: comma, backslash, line break and two spaces,
        // which the parser trims off before joining.
        if (i > 0)
            line += i % kHexBytesPerLine == 0 ? ",\\\r\n  " : ",";
        const auto byte = static_cast<unsigned char>(value.Data[i]);
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0xF];
    }
    return line;
}

// The key line is written even for a key without values, so that an empty key is there after
// reading back.
void AppendKeyLines(std::string& text, const RegistryKey& key, const std::string& path) {
    text += "[" + path + "]\r\n";
    for (const RegistryValue& value : key.Values())
        text += ValueLine(value) + "\r\n";
    text += "\r\n";
}

class HiveParser {
public:
    HiveParser(RegistryHive& hive, std::string_view text, std::vector<HiveError>& errors)
        : hive_(hive), lines_(SplitLines(text)), errors_(errors) {}

    void Run() {
        if (lines_.empty())
            return;
        const bool hasHeader = Trim(lines_[0]) == kHeader;
        if (!hasHeader)
            Fail(0, "the file does not begin with the line REGEDIT4");
        // Without the header the first line is read like any other, so a file that lacks only the
        // header still gives its keys.
        for (size_t i = hasHeader ? 1 : 0; i < lines_.size(); ++i) {
            const std::string_view line = Trim(lines_[i]);
            if (line.empty())
                continue;
            if (line.front() == '[')
                ParseKeyLine(i, line);
            else if (line.front() == '"' || line.front() == '@')
                ParseValueLine(i, line);
            else
                Fail(i, "a line that is neither a [key], a value nor blank");
        }
    }

private:
    void Fail(size_t index, std::string what) { errors_.push_back({index + 1, std::move(what)}); }

    void ParseKeyLine(size_t index, std::string_view line) {
        bool created = false;
        const std::string error = ParseKeyPath(line);
        // A path that comes twice gives the key already there, and its values go on being filled.
        // key_ stays valid until the next key line sets it afresh, as value lines add no sub-keys
        // that could move it.
        key_ = error.empty() ? hive_.Create(keyPath_, created) : nullptr;
        // Tells a damaged key line from none at all, so that sound values below it are passed over
        // without an error each.
        keyLineDamaged_ = !error.empty();
        if (keyLineDamaged_)
            Fail(index, error);
    }

    // Fills keyPath_ with the parts below the root. An error text, or empty.
    std::string ParseKeyPath(std::string_view line) {
        std::string path;
        if (line.size() < 2 || line.back() != ']')
            return "a key line without its closing \"]\"";
        if (!Utf8ToAnsi(line.substr(1, line.size() - 2), path))
            return "a key name that is not UTF-8 or has no code page 1251 form";
        keyPath_ = SplitKeyPath(path);
        if (keyPath_.empty() || !AnsiSameText(keyPath_[0], hive_.Root().Name()))
            return "a key outside " + hive_.Root().Name();
        keyPath_.erase(keyPath_.begin());
        if (keyPath_.size() > RegistryHive::kMaxKeyDepth)
            return "a key deeper than " + std::to_string(RegistryHive::kMaxKeyDepth) + " levels";
        // Checked here for the whole path, so that Create does not stop halfway with the parent
        // keys already added.
        if (!std::all_of(keyPath_.begin(), keyPath_.end(), IsStorableKeyName))
            return "a key name with a control character";
        return {};
    }

    void ParseValueLine(size_t& index, std::string_view line) {
        // ParseValue moves index on over continuation lines, so Run skips them; an error names the
        // line the value began on.
        const size_t first = index;
        RegistryValue value;
        const std::string error = ParseValue(index, line, value);
        if (!error.empty())
            Fail(first, error);
        else if (keyLineDamaged_)
            return; // its key line is reported already
        else if (!key_)
            Fail(first, "a value before any key line");
        else if (key_->FindValue(value.Name))
            Fail(first, "a second value of the same name in one key");
        else if (!key_->SetValue(value.Name, value.Type, std::move(value.Data)))
            Fail(first, "a value name with a control character");
    }

    // Reads one value, taking the lines its hex data continues on. An error text, or empty.
    std::string ParseValue(size_t& index, std::string_view line, RegistryValue& value) {
        std::string name;
        if (line.front() == '@')
            line.remove_prefix(1);
        else if (std::string error = ParseQuoted(line, name); !error.empty())
            return error;
        if (!Utf8ToAnsi(name, value.Name))
            return "a value name that is not UTF-8 or has no code page 1251 form";
        line = Trim(line);
        if (line.empty() || line.front() != '=')
            return "a value name not followed by \"=\"";
        line = Trim(line.substr(1));

        if (!line.empty() && line.front() == '"') {
            std::string text;
            if (std::string error = ParseQuoted(line, text); !error.empty())
                return error;
            if (!Trim(line).empty())
                return "text after the closing quote";
            if (!Utf8ToAnsi(text, value.Data))
                return "a text that is not UTF-8 or has no code page 1251 form";
            // The quoted form leaves out the terminating zero that REG_SZ data holds; ValueLine
            // cuts it off again.
            value.Data += '\0';
            value.Type = kRegSz;
            return {};
        }
        if (line.starts_with("dword:")) {
            DWORD number = 0;
            if (!ParseHexNumber(line.substr(6), number))
                return "a dword that is not 1 to 8 hex digits";
            for (int i = 0; i < 4; ++i)
                value.Data += static_cast<char>(number >> (8 * i) & 0xFF);
            value.Type = kRegDword;
            return {};
        }
        const size_t colon = line.find(':');
        // In "hex(2):" the colon is at 6, so the type's digits are the 6 - 5 = 1 characters from 4
        // on. The test for ")" comes first and keeps that length from going below zero.
        if (line.starts_with("hex:"))
            value.Type = kRegBinary;
        else if (!line.starts_with("hex(") || colon == std::string_view::npos ||
                 line[colon - 1] != ')' || !ParseHexNumber(line.substr(4, colon - 5), value.Type))
            return "data that is none of \"text\", dword:, hex: or hex(type):";
        std::string list(line.substr(colon + 1));
        while (!list.empty() && list.back() == '\\') {
            // Only the backslash goes; the comma before it stays, so "01,\" and "02" join to
            // "01,02".
            list.pop_back();
            if (index + 1 == lines_.size() || !IsHexContinuation(Trim(lines_[index + 1])))
                return "hex data ending in \"\\\" with no hex line after it";
            list += Trim(lines_[++index]);
        }
        if (!ParseHexBytes(list, value.Data))
            return "hex data that is not two-digit bytes separated by commas";
        return {};
    }

    RegistryHive& hive_;
    std::vector<std::string_view> lines_;
    std::vector<HiveError>& errors_;
    std::vector<std::string> keyPath_;
    RegistryKey* key_ = nullptr; // where the value lines go
    bool keyLineDamaged_ = false;
};

} // namespace

// Takes the tree apart from a list. A key's sub-keys are released before it is popped, so its own
// destructor has none to go down into.
RegistryKey::~RegistryKey() {
    std::vector<RegistryKey> pending = subKeys_.Release();
    while (!pending.empty()) {
        std::vector<RegistryKey> children = pending.back().subKeys_.Release();
        pending.pop_back();
        for (RegistryKey& child : children)
            pending.push_back(std::move(child));
    }
}

RegistryKey::RegistryKey(const RegistryKey& other) : name_(other.name_), values_(other.values_) {
    // Each key's sub-keys are all added before any of them is filled, so the pointers to
    // them stay valid while they wait here.
    std::vector<std::pair<const RegistryKey*, RegistryKey*>> pending{{&other, this}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const RegistryKey& sub : from->SubKeys())
            to->subKeys_.Add(sub.name_, RegistryKey(sub.name_, sub.values_));
        // Pairs by position, which relies on the copies having been added to an empty key in the
        // same order.
        for (size_t i = 0; i < from->SubKeys().size(); ++i)
            pending.emplace_back(&from->SubKeys()[i], &to->subKeys_.At(i));
    }
}

RegistryKey& RegistryKey::operator=(const RegistryKey& other) {
    // The copy is whole before anything here is replaced, so other may be a key below this one.
    if (this != &other)
        *this = RegistryKey(other);
    return *this;
}

// Null means a name that cannot be stored or one that is taken. Use the pointer only until the
// next sub-key is added beside it, which may move the keys.
RegistryKey* RegistryKey::AddSubKey(std::string_view name) {
    if (!IsStorableKeyName(name) || FindSubKey(name))
        return nullptr;
    return &subKeys_.Add(name, RegistryKey(std::string(name)));
}

// An existing value keeps its stored name and gets the new type and data. The data is not checked,
// as the hex form can write any bytes.
bool RegistryKey::SetValue(std::string_view name, DWORD type, std::string data) {
    if (!IsStorableValueName(name))
        return false;
    RegistryValue* value = values_.Find(name);
    if (!value)
        value = &values_.Add(name, {std::string(name), 0, {}});
    value->Type = type;
    value->Data = std::move(data);
    return true;
}

bool IsStorableKeyName(std::string_view name) {
    // A backslash would read back as two keys, and an empty name would vanish in SplitKeyPath.
    return !name.empty() && name.find('\\') == std::string_view::npos && IsStorableValueName(name);
}

bool IsStorableValueName(std::string_view name) {
    return !HasControlCharacter(name) && HasUtf8Form(name);
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const size_t slash = path.find('\\');
        // A backslash at 0 means an empty part, which is skipped, so a leading, doubled or
        // trailing one changes nothing.
        if (slash != 0)
            parts.emplace_back(path.substr(0, slash));
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return parts;
}

RegistryHive RegistryHive::Parse(std::string rootName, std::string_view text,
                                 std::vector<HiveError>& errors) {
    RegistryHive hive(std::move(rootName));
    HiveParser(hive, text, errors).Run();
    return hive;
}

std::string RegistryHive::Text() const {
    std::string text = std::string(kHeader) + "\r\n\r\n";
    std::string path = ToFile(root_.Name());
    // A root without values gets no key line, as Parse makes the root from its name anyway.
    if (!root_.Values().empty())
        AppendKeyLines(text, root_, path);
    // Tree order without recursion: the path grows and shrinks in place.
    struct Visit {
        const RegistryKey* Key;
        size_t NextSubKey;
        size_t PathLength;
    };
    std::vector<Visit> pending{{&root_, 0, path.size()}};
    while (!pending.empty()) {
        Visit& top = pending.back();
        if (top.NextSubKey == top.Key->SubKeys().size()) {
            pending.pop_back();
            continue;
        }
        // NextSubKey is moved on before the push below, which may move the list and leave top
        // dangling; sub lies in the tree and stays.
        const RegistryKey& sub = top.Key->SubKeys()[top.NextSubKey++];
        // Cuts off what an earlier sibling and its keys added, back to the parent's own path.
        path.resize(top.PathLength);
        path += "\\" + ToFile(sub.Name());
        AppendKeyLines(text, sub, path);
        pending.push_back({&sub, 0, path.size()});
    }
    return text;
}

const RegistryKey* RegistryHive::Find(const std::vector<std::string>& path) const {
    const RegistryKey* key = &root_;
    for (size_t i = 0; key && i < path.size(); ++i)
        key = key->FindSubKey(path[i]);
    return key;
}

RegistryKey* RegistryHive::Find(const std::vector<std::string>& path) {
    RegistryKey* key = &root_;
    for (size_t i = 0; key && i < path.size(); ++i)
        key = key->FindSubKey(path[i]);
    return key;
}

// created tells whether at least one key on the path had to be added; an empty path gives the root
// and leaves it false.
RegistryKey* RegistryHive::Create(const std::vector<std::string>& path, bool& created) {
    created = false;
    if (path.size() > kMaxKeyDepth)
        return nullptr;
    RegistryKey* key = &root_;
    for (const std::string& part : path) {
        RegistryKey* next = key->FindSubKey(part);
        if (!next) {
            next = key->AddSubKey(part);
            if (!next)
                return nullptr;
            created = true;
        }
        key = next;
    }
    return key;
}
