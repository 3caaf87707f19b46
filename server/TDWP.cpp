// The template engine. The template is read whole into memory and interpreted from a cursor;
// nested ExHtml blocks read on from the same cursor, so a template is still read once from
// start to end.
#include "server/TDWP.h"

#include "kernel/Appdef.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/PathContainment.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"
#include "server/TemplateFiles.h"

#include <string_view>

namespace {

constexpr size_t kMaxNameLength = 254;
constexpr size_t kMaxQuotedLength = 255;
constexpr size_t kPageBytesAhead = 64u << 10;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Without "Request." in front: the caller looks in the whole page data.
std::string_view WithoutRequest(std::string_view name) {
    return name.size() > 8 ? name.substr(8) : std::string_view();
}

// The value of the first line that begins with the key and a blank, as it stands in the line.
std::string_view ValueIn(const TStringList& lines, std::string_view key) {
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        if (line.size() > key.size() && line[key.size()] == ' ' && StartsWith(line, key))
            return std::string_view(line).substr(key.size() + 1);
    }
    return {};
}

// The n-th "|"-separated field from 1, as it stands in the text.
std::string_view FieldIn(std::string_view text, int n) {
    if (n <= 0)
        return {};
    size_t start = 0;
    for (int field = 1; start <= text.size(); ++field) {
        size_t end = text.find('|', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (field == n)
            return text.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

// The prefix a Sublist of the key takes its lines by.
std::string_view SublistPrefix(std::string_view key) {
    return key.find("Request") != std::string_view::npos ? WithoutRequest(key) : key;
}

// The lines that begin with the prefix, the prefix and cut more characters taken off.
TStringList LinesAfter(const TStringList& lines, std::string_view prefix, size_t cut) {
    TStringList after;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        if (StartsWith(line, prefix))
            after.Add(line.substr(std::min(line.size(), prefix.size() + cut)));
    }
    return after;
}

// A command or document id taken from a request names one folder of the templates folder.
bool IsPlainName(const std::string& name) {
    if (name.empty())
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

// The leading decimal digits, 0 when none; a number too long for a field index reads as 0.
int LeadingNumber(std::string_view text) {
    int value = 0;
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (i == 9)
            return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Where the next character that may end a scan stands: the delimiter's first character, or
// in block mode a ")" as well; the end of the text when neither follows.
size_t NextStop(std::string_view bytes, size_t pos, char first, bool blockMode) {
    if (!blockMode || first == ')') {
        const size_t at = bytes.find(first, pos);
        return at == std::string_view::npos ? bytes.size() : at;
    }
    while (pos < bytes.size() && bytes[pos] != first && bytes[pos] != ')')
        ++pos;
    return pos;
}

// The folder of a file's Windows path, with its trailing separator; "/" counts as well.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

} // namespace

TDWPHash::TDWPHash(const std::string& host) : host_(host) {
    Clear();
    AddLine("Host", {}, host);
}

void TDWPHash::Clear() {
    lines_.Clear();
    base_ = 1;
    block_ = 1;
    blockKey_ = BlockKey();
    ForErrorPage = false;
}

int TDWPHash::AddBase(const std::string& name, const std::string& params) {
    const std::string prefix = "Base" + std::to_string(base_);
    AddLine(prefix, ".Name", name);
    AddLine(prefix, ".Params", params);
    return base_;
}

int TDWPHash::SetBlock(int block, const std::string& params) {
    const int previous = block_;
    block_ = block;
    string_ = 0;
    blockKey_ = BlockKey();
    AddLine(blockKey_, ".Params", params);
    return previous;
}

int TDWPHash::AddString(const std::string& items, const std::string& params) {
    ++string_;
    std::string prefix = blockKey_;
    prefix += ".String";
    prefix += std::to_string(string_);
    AddLine(prefix, ".Params", params);
    AddLine(prefix, ".Items", items);
    return string_;
}

void TDWPHash::SetParamsItems(const std::string& zone, const std::string& command,
                              const std::string& docId, const std::string& session) {
    AddLine("Params.Items", {}, zone + "|" + command + "|" + docId + "|" + session);
}

std::string TDWPHash::BlockKey() const {
    return "Base" + std::to_string(base_) + ".Block" + std::to_string(block_);
}

// The line "<key><suffix> <value>", made in one piece.
void TDWPHash::AddLine(std::string_view key, std::string_view suffix, const std::string& value) {
    if (value.empty())
        return;
    std::string line;
    line.reserve(key.size() + suffix.size() + 1 + value.size());
    line.append(key).append(suffix);
    line += ' ';
    line += value;
    lines_.Add(line);
}

int TDWP::Process(const TStringList& pageData, const std::string& path, std::string& page) {
    output_.clear();
    // Room for a whole result page, so that it is not copied as it grows.
    output_.reserve(kPageBytesAhead);
    files_.clear();
    pageData_ = &pageData;
    includeDepth_ = 0;
    includeRenders_ = 0;
    page = MissingTemplatePage;

    const std::string items = HashValue(pageData, "Params.Items");
    std::string templateFile;
    if (items.empty()) {
        templateFile = path;
        templateFolder_ = FolderOf(path);
    } else {
        const std::string command = Item(items, 2);
        const std::string docId = Item(items, 3);
        if (!IsPlainName(command) || (!docId.empty() && !IsPlainName(docId)))
            return TemplateMissing;
        templateFolder_ = IncludeTrailingBackslash(path) + command + "\\";
        if (!docId.empty())
            templateFolder_ += docId + "\\";
        templateFile = templateFolder_ + "main.htm";
        if (!TemplateLiesInside(templateFile, path))
            return TemplateMissing;
    }
    Source source;
    source.Bytes = ReadTemplateFile(templateFile, MaxTemplateBytes);
    if (!source.Bytes)
        return TemplateMissing;
    if (DebugRequests)
        SaveDebugCopy(pageData, items.empty() ? templateFolder_ : path);
    Interpret(source, pageData, false, 0);
    page.swap(output_);
    output_.clear();
    files_.clear();
    return Rendered;
}

std::string TDWP::HashValue(const TStringList& lines, const std::string& key) {
    return std::string(ValueIn(lines, key));
}

std::string TDWP::Item(const std::string& text, int n) {
    return std::string(FieldIn(text, n));
}

TStringList TDWP::Sublist(const TStringList& context, const std::string& key) {
    return LinesAfter(context, SublistPrefix(key), 1);
}

std::string TDWP::ResolveTag(const TStringList& context, const std::string& name) const {
    const TStringList* lines = &context;
    std::string_view tag = name;
    if (StartsWith(tag, "Request")) {
        tag = WithoutRequest(tag);
        if (pageData_)
            lines = pageData_;
    }
    const size_t item = tag.find("Item");
    if (item != std::string_view::npos) {
        const int n = LeadingNumber(tag.substr(item + 4));
        std::string key = item == 0 ? std::string() : std::string(tag.substr(0, item - 1)) + ".";
        key += "Items";
        return std::string(FieldIn(ValueIn(*lines, key), n));
    }
    if (tag.find("Name") != std::string_view::npos || tag.find("Host") != std::string_view::npos ||
        tag.find("Params") != std::string_view::npos)
        return std::string(ValueIn(*lines, tag));
    return {};
}

TDWP::Form TDWP::Classify(const std::string& name, std::string& key) {
    static const struct {
        const char* Keyword;
        Form Kind;
    } kKeywords[] = {{"ExHtml", ExHtml},     {"ExTemplate", ExTemplate}, {"Item", ItemForm},
                     {"Params", ParamsForm}, {"Name", NameForm},         {"InsHtml", InsHtml},
                     {"Host", HostForm}};
    key.clear();
    for (const auto& keyword : kKeywords) {
        const size_t at = name.find(keyword.Keyword);
        if (at == std::string::npos)
            continue;
        key = keyword.Kind == ItemForm ? name : Trim(name.substr(0, at == 0 ? 0 : at - 1));
        return keyword.Kind;
    }
    return NoForm;
}

std::string TDWP::ChildLevel(const std::string& key) {
    const std::string last = key.substr(key.rfind('.') + 1);
    static const char* const kLevels[][2] = {
        {"Request", "Base"}, {"Base", "Block"}, {"Block", "String"}, {"String", "Items"}};
    for (const auto& level : kLevels)
        if (last.find(level[0]) != std::string::npos)
            return level[1];
    return {};
}

void TDWP::Interpret(Source& source, const TStringList& context, bool blockMode, int nesting) {
    while (ScanFor(source, '<', '%', blockMode, true) == Found) {
        const std::string name = Trim(ReadName(source));
        std::string key;
        switch (name.empty() ? NoForm : Classify(name, key)) {
        case ExHtml:
            if (nesting < MaxBlockNesting)
                Interpret(source, Sublist(context, key), true, nesting + 1);
            else
                SkipBlock(source);
            break;
        case ExTemplate: {
            const std::string file = ReadQuoted(source, true);
            std::string children = key;
            children += '.';
            children += ChildLevel(key);
            // The lines of every child at once; each child's are then taken from them alone. A
            // key that holds "Request" is longer than "Request.", so its prefix is the same
            // with the number as without.
            const TStringList all = LinesAfter(context, SublistPrefix(children), 0);
            for (int n = 1;; ++n) {
                const TStringList sub = LinesAfter(all, std::to_string(n), 1);
                if (sub.Count() == 0)
                    break;
                RenderFile(file, sub, nesting);
            }
            break;
        }
        case InsHtml: {
            const std::string file = ReadQuoted(source, true);
            const TStringList sub = Sublist(context, key);
            if (sub.Count() > 0)
                RenderFile(file, sub, nesting);
            break;
        }
        case ItemForm:
        case ParamsForm:
        case NameForm:
        case HostForm:
            Emit(ResolveTag(context, name));
            break;
        case NoForm:
            break;
        }
        if (ScanFor(source, '%', '>', false, true) != Found)
            return;
    }
}

void TDWP::RenderFile(const std::string& fileName, const TStringList& context, int nesting) {
    if (fileName.empty() || includeDepth_ >= MaxIncludeDepth ||
        includeRenders_ >= MaxIncludeRenders || nesting >= MaxBlockNesting)
        return;
    std::shared_ptr<const std::string> content = LoadFile(templateFolder_ + fileName);
    if (!content)
        return;
    ++includeRenders_;
    ++includeDepth_;
    Source source;
    source.Bytes = std::move(content);
    Interpret(source, context, false, nesting + 1);
    --includeDepth_;
}

std::shared_ptr<const std::string> TDWP::LoadFile(const std::string& path) {
    auto known = files_.find(path);
    if (known == files_.end())
        known = files_.emplace(path, ReadTemplateFile(path, MaxTemplateBytes)).first;
    return known->second;
}

// Reads past an ExHtml block nested too deep, following the same scanning rules with a
// counter in place of recursion, and renders nothing of it.
void TDWP::SkipBlock(Source& source) {
    int open = 1;
    while (true) {
        const Scan scan = ScanFor(source, '<', '%', true, false);
        if (scan == EndOfText)
            return;
        if (scan == BlockEnd) {
            if (--open == 0)
                return;
        } else {
            const std::string name = Trim(ReadName(source));
            std::string key;
            const Form form = name.empty() ? NoForm : Classify(name, key);
            if (form == ExHtml) {
                ++open;
                continue;
            }
            if (form == ExTemplate || form == InsHtml)
                ReadQuoted(source, false);
        }
        if (ScanFor(source, '%', '>', false, false) != Found)
            return;
    }
}

// Copies text up to a two-character delimiter. White characters are copied as they are read;
// the delimiter's first character followed by anything but the second is copied with what
// follows it. In block mode a ")" ends the block (consumed, not copied). What is copied is the
// text as it stands but for the delimiter's first character, so it goes out in one piece.
TDWP::Scan TDWP::ScanFor(Source& source, char first, char second, bool blockMode, bool emit) {
    const std::string_view bytes(*source.Bytes);
    size_t& pos = source.Pos;
    const size_t copied = pos;
    const auto copy = [&](size_t end) {
        if (emit)
            Emit(bytes.substr(copied, end - copied));
    };
    while (pos < bytes.size()) {
        pos = NextStop(bytes, pos, first, blockMode);
        if (pos == bytes.size())
            break;
        const char c = bytes[pos++];
        if (blockMode && c == ')') {
            copy(pos - 1);
            return BlockEnd;
        }
        const size_t whites = pos;
        while (pos < bytes.size() && IsWhite(bytes[pos]))
            ++pos;
        if (pos < bytes.size() && bytes[pos] == second) {
            copy(whites - 1);
            if (emit)
                Emit(bytes.substr(whites, pos - whites));
            ++pos;
            return Found;
        }
        if (pos < bytes.size())
            ++pos;
    }
    copy(bytes.size());
    return EndOfText;
}

std::string TDWP::ReadName(Source& source) {
    const std::string& bytes = *source.Bytes;
    size_t& pos = source.Pos;
    while (pos < bytes.size() && IsWhite(bytes[pos]))
        ++pos;
    std::string name;
    if (pos < bytes.size())
        name += bytes[pos++];
    while (pos < bytes.size() && name.size() < kMaxNameLength) {
        const char c = bytes[pos++];
        if (!IsNameChar(c))
            break;
        name += c;
    }
    return name;
}

std::string TDWP::ReadQuoted(Source& source, bool emit) {
    const std::string& bytes = *source.Bytes;
    size_t& pos = source.Pos;
    auto copyWhite = [&](char c) {
        if (emit && IsWhite(c))
            Emit(c);
    };
    while (pos < bytes.size() && bytes[pos] != '"')
        copyWhite(bytes[pos++]);
    if (pos == bytes.size())
        return {};
    ++pos;
    std::string name;
    while (pos < bytes.size()) {
        const char c = bytes[pos++];
        if (c == '"')
            break;
        if (IsWhite(c))
            copyWhite(c);
        else if (name.size() < kMaxQuotedLength)
            name += c;
    }
    while (pos < bytes.size()) {
        const char c = bytes[pos++];
        if (!IsWhite(c))
            break;
        copyWhite(c);
    }
    return name;
}

void TDWP::Emit(char c) {
    if (output_.size() < MaxPageBytes)
        output_ += c;
}

void TDWP::Emit(std::string_view text) {
    output_.append(text.data(), std::min(text.size(), MaxPageBytes - output_.size()));
}

// The dump goes to the program's own Debug folder, never among the served files.
void TDWP::SaveDebugCopy(const TStringList& pageData, const std::string& templatesFolder) const {
    if (ProgramDir.empty())
        return;
    const std::string folder = ProgramDir + "\\Debug";
    if (!DirectoryExists(folder))
        CreateDirectoryA(folder);
    if (DirectoryExists(folder) && !PathLiesInside(folder, templatesFolder) &&
        GetFullPathNameA(folder) != GetFullPathNameA(templatesFolder))
        pageData.SaveToFile(folder + "\\hashe.txt");
}
