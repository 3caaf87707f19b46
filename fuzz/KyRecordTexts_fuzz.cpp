// The field definition and field value parsers on any text: no crash, and what they read
// prints back to a text that reads the same.
#include "kernel/KyRecString.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

bool EvenQuotes(const std::string& text) {
    return std::count(text.begin(), text.end(), '"') % 2 == 0;
}

bool IsBlankOrQuote(char c) {
    return static_cast<unsigned char>(c) <= 32 || c == '"';
}

void CheckDefinition(const std::string& line) {
    KyRecString field;
    // An empty title prints as a trailing empty item, which reads back as "No Title".
    if (!field.ParseHeader(line) || field.Title.empty() || !EvenQuotes(field.Name) ||
        !EvenQuotes(field.Title))
        return;
    const std::string printed = field.HeaderText();
    KyRecString again;
    if (!again.ParseHeader(printed) || again.HeaderText() != printed)
        std::abort();
}

void CheckValue(const std::string& text) {
    const KyRecString field(text);
    const std::string& value = field.Value;
    // The bracketed form has no escape: a value holding "]]" or ending in "]" is cut there.
    if (field.Name.empty() || value.find("]]") != std::string::npos || value.rfind("[[", 0) == 0 ||
        (!value.empty() &&
         (IsBlankOrQuote(value.front()) || IsBlankOrQuote(value.back()) || value.back() == ']')))
        return;
    const KyRecString again(field.AsText());
    if (again.Name != field.Name || again.Value != value)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckDefinition(text);
    CheckValue(text);
    return 0;
}
