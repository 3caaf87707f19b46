#include "kernel/KyCommandText.h"

#include "kernel/KyTextParsing.h"
#include "platform/vcl/SysUtils.h"

#include <vector>

namespace {

constexpr int kSyntaxError = 147;

// Walks the text and tells, for each position, whether it lies inside double quotes or a
// "[[...]]" value.
class ProtectedScan {
public:
    explicit ProtectedScan(const std::string& text) : text_(text) {}

    // Advances over position i (which must be the next one); true when i is protected.
    bool Step(size_t i) {
        if (inBrackets_) {
            if (text_[i] == ']' && i + 1 < text_.size() && text_[i + 1] == ']') {
                closing_ = true;
                inBrackets_ = false;
            }
            return true;
        }
        if (closing_) { // the second ']' of "]]"
            closing_ = false;
            return true;
        }
        if (text_[i] == '"') {
            inQuotes_ = !inQuotes_;
            return true;
        }
        if (!inQuotes_ && text_[i] == '[' && i + 1 < text_.size() && text_[i + 1] == '[') {
            inBrackets_ = true;
            return true;
        }
        return inQuotes_;
    }
    bool InQuotes() const { return inQuotes_; }
    bool InBrackets() const { return inBrackets_ || closing_; }

private:
    const std::string& text_;
    bool inQuotes_ = false;
    bool inBrackets_ = false;
    bool closing_ = false;
};

bool StartsWord(const std::string& text, size_t i) {
    return i == 0 || text[i - 1] == ' ' || text[i - 1] == ')';
}

bool EndsWord(const std::string& text, size_t end) {
    return end < text.size() && (text[end] == ' ' || text[end] == '(');
}

// The first whole-word occurrence of the keyword at or after from, outside quotes and
// bracketed values; npos when none.
size_t FindKeyword(const std::string& text, const std::string& keyword, size_t from) {
    ProtectedScan scan(text);
    for (size_t i = 0; i < text.size(); ++i) {
        if (scan.Step(i) || i < from)
            continue;
        if (text.compare(i, keyword.size(), keyword) == 0 && StartsWord(text, i) &&
            EndsWord(text, i + keyword.size()))
            return i;
    }
    return std::string::npos;
}

// Gives each trimmed item between separators that stand outside quotes and "[[...]]" values,
// the same stretches the readability check and the keyword search protect; a trailing empty
// item is dropped, as the text splitter drops it.
template <class Take>
void ForEachOutsideValues(const std::string& text, const std::string& separator, Take take) {
    if (text.empty() || separator.empty())
        return;
    const std::string_view whole(text);
    // A text without the separator anywhere is one item, whatever it protects: most
    // conditions are one.
    if (text.find(separator) == std::string::npos) {
        take(TrimView(whole));
        return;
    }
    ProtectedScan scan(text);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The first character decides most positions: a list of IDs is long.
        if (scan.Step(i) || text[i] != separator[0] ||
            text.compare(i, separator.size(), separator) != 0)
            continue;
        take(TrimView(whole.substr(start, i - start)));
        start = i + separator.size();
        for (size_t skipped = i + 1; skipped < start; ++skipped)
            scan.Step(skipped);
        i = start - 1;
    }
    if (start < text.size())
        take(TrimView(whole.substr(start)));
}

std::vector<std::string> SplitKeywords(const std::string& list) {
    std::vector<std::string> keywords;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        keywords.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return keywords;
}

} // namespace

bool IsReadableCommand(const std::string& command) {
    ProtectedScan scan(command);
    for (size_t i = 0; i < command.size(); ++i) {
        scan.Step(i);
        if ((command[i] == '\r' || command[i] == '\n') && !scan.InBrackets())
            return false;
    }
    return !scan.InQuotes() && !scan.InBrackets();
}

int SplitClauses(const std::string& command, const std::string& keywordList, TStringList& clauses) {
    const std::vector<std::string> keywords = SplitKeywords(keywordList);
    if (keywords.empty() || FindKeyword(command, keywords[0], 0) != 0)
        return kSyntaxError;
    std::string remaining = command;
    for (size_t k = 0; k < keywords.size(); ++k) {
        const std::string& keyword = keywords[k];
        const size_t at = FindKeyword(remaining, keyword, 0);
        if (at == std::string::npos)
            continue;
        const size_t valueStart = at + keyword.size();
        size_t end = std::string::npos;
        for (size_t later = k + 1; later < keywords.size() && end == std::string::npos; ++later)
            end = FindKeyword(remaining, keywords[later], valueStart);
        // The value stops before the character that precedes the next keyword.
        const size_t valueEnd = end == std::string::npos ? remaining.size() : end - 1;
        const std::string value =
            valueEnd > valueStart ? remaining.substr(valueStart, valueEnd - valueStart) : "";
        clauses.Add(keyword + "=" + Trim(value));
        if (end == std::string::npos)
            break;
        remaining.erase(0, end);
    }
    return 1;
}

int ParseFieldList(const std::string& text, KyRecBlock& block) {
    const std::string_view whole(text);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        block.AddValue(Unquote(whole.substr(start, comma == std::string::npos ? std::string::npos
                                                                              : comma - start)),
                       std::string());
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return 1;
}

int ParseWhere(const std::string& text, KyRecBlock& block, const std::string& separator) {
    ForEachOutsideValues(text, separator, [&block](std::string_view part) {
        const size_t equals = part.find('=');
        const std::string_view name = part.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
        if (name == "RData") {
            std::string condition(value);
            block.AddFieldFromText(condition);
        } else {
            block.AddValue(Unquote(name), Unquote(value));
        }
    });
    return 1;
}

void SplitSourceName(const std::string& text, std::string& source, std::string& table) {
    const size_t dot = text.find('.');
    source = text.substr(0, dot);
    table = dot == std::string::npos ? std::string() : text.substr(dot + 1);
}
