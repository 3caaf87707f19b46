// Any bytes parse as an ini file; serializing and parsing again gives the same lines, and a
// set-key and an erase-section edit drawn from the input keep every unreadable line and read
// back as written.
#include "platform/vcl/IniFileFormat.h"

#include "platform/charset/Cp1251.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

unsigned char ByteAt(std::string_view input, size_t index) {
    return index < input.size() ? static_cast<unsigned char>(input[index]) : 0;
}

// One of the names, or the fallback (a name the file does not have yet).
std::string Pick(const std::vector<std::string>& names, unsigned char selector,
                 const char* fallback) {
    const size_t choice = selector % (names.size() + 1);
    return choice < names.size() ? names[choice] : fallback;
}

std::vector<std::string> UnreadableLines(const IniFileFormat& format) {
    std::vector<std::string> lines;
    for (const IniLine& line : format.Lines())
        if (line.Kind == IniLineKind::Unreadable)
            lines.push_back(line.Text);
    return lines;
}

// The edited lines are what a reader of the written file gets, damaged lines included.
void CheckWritten(const IniFileFormat& edited, const IniFileFormat& original) {
    Check(IniFileFormat::Parse(edited.Serialize()).Lines() == edited.Lines());
    Check(UnreadableLines(edited) == UnreadableLines(original));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const IniFileFormat parsed = IniFileFormat::Parse(input);
    Check(IniFileFormat::Parse(parsed.Serialize()).Lines() == parsed.Lines());

    const std::vector<std::string> sections = parsed.SectionNames();
    const std::string section = Pick(sections, ByteAt(input, 0), "fuzz");
    std::vector<std::string> keys;
    for (const IniLine* line : parsed.SectionKeys(section))
        keys.push_back(line->Name);
    const std::string key = Pick(keys, ByteAt(input, 1), "key");
    const std::string_view value = input.substr(input.size() / 2, 24);

    IniFileFormat edited = parsed;
    if (!IniFileFormat::Unstorable(section, key, value).empty()) {
        Check(!edited.SetKey(section, key, value) && edited.Lines() == parsed.Lines());
        return 0;
    }
    edited.SetKey(section, key, value);
    CheckWritten(edited, parsed);
    const IniLine* written = edited.FindKey(section, key);
    Check(written != nullptr && IniValueText(written->Value) == IniValueText(value));

    const std::string erased = Pick(sections, ByteAt(input, 2), "fuzz");
    edited.EraseSection(erased);
    CheckWritten(edited, parsed);
    Check(!edited.HasSection(erased));
    if (!AnsiSameText(erased, section)) {
        written = edited.FindKey(section, key);
        Check(written != nullptr && IniValueText(written->Value) == IniValueText(value));
    }
    return 0;
}
