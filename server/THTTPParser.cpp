// The request parser. Names in a form are matched exactly and grids are capped, so a crafted
// body can neither pick another field's value nor make the parser run long.
#include "server/THTTPParser.h"

#include "platform/charset/HexDigits.h"
#include "platform/vcl/TStringList.h"
#include "server/PageText.h"

#include <string_view>

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The text before the version of a request line: the line (up to its first line break) up to
// the blank before its last "HTTP/". False when the line has no "HTTP/".
bool TargetOfRequestLine(const std::string& text, std::string& target) {
    const std::string line = text.substr(0, text.find_first_of("\r\n"));
    const size_t version = line.rfind("HTTP/");
    if (version == std::string::npos)
        return false;
    target = line.substr(0, version == 0 ? 0 : version - 1);
    return true;
}

const THTTPFormField* FindField(const THTTPFormFields& fields, const std::string& name) {
    for (const THTTPFormField& field : fields)
        if (field.Name == name)
            return &field;
    return nullptr;
}

// The leading decimal digits of a text; past the cap the count reads as 0.
int GridCount(const std::string& text, int cap) {
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > cap)
            return 0;
    }
    return static_cast<int>(value);
}

// Erases the last character of the text that occurs in the set, when there is one.
void EraseLastOf(std::string& text, const std::string& set) {
    const size_t at = text.find_last_of(set);
    if (!set.empty() && at != std::string::npos)
        text.erase(at, 1);
}

// A command target that a client sent encoded whole, its separators too, is read as it always
// was: decoded as a whole, with "%" and "+" encoded again, so decoding its fields later leaves
// them as they are.
std::string WholeDecodedCommand(const std::string& decoded) {
    std::string command;
    command.reserve(decoded.size());
    for (const char c : decoded) {
        if (c == '%')
            command += "%25";
        else if (c == '+')
            command += "%2B";
        else
            command += c;
    }
    return command;
}

THTTPFormFields SplitFormBody(const std::string& body) {
    THTTPFormFields fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string piece = body.substr(start, end - start);
        if (!piece.empty()) {
            const size_t equals = piece.find('=');
            THTTPFormField field;
            field.Name = THTTPParser::UrlDecode(piece.substr(0, equals));
            if (equals != std::string::npos)
                field.Value = THTTPParser::UrlDecode(piece.substr(equals + 1));
            fields.push_back(std::move(field));
        }
        start = end + 1;
    }
    return fields;
}

// Each field read into 1251 from the charset the form was sent in, before the fields are put
// together: the server's own parts of a form are ASCII, so only what was typed changes.
void ReadFieldsInTheirCharset(THTTPFormFields& fields, Charset pageCharset) {
    Charset charset = pageCharset;
    const THTTPFormField* named = FindField(fields, "_charset_");
    Charset sent = pageCharset;
    // No browser sends a form in UTF-16; such a name cannot be the form's charset.
    if (named && CharsetFromName(named->Value, sent) && sent != Charset::Utf16LE &&
        sent != Charset::Utf16BE)
        charset = sent;
    if (charset == Charset::Windows1251)
        return;
    for (THTTPFormField& field : fields) {
        std::string ansi;
        ConvertToAnsi(field.Name, charset, ansi);
        field.Name.swap(ansi);
        ConvertToAnsi(field.Value, charset, ansi);
        field.Value.swap(ansi);
    }
}

} // namespace

int THTTPParser::ParseRequest(const std::string& request, TStringList& list, Charset pageCharset) {
    list.Clear();
    *this = THTTPParser();
    ParseRequestLine(request);
    ReadFieldsInTheirCharset(Fields, pageCharset);
    if (Kind == KindGetFile) {
        list.Add(Text);
        return ResultFile;
    }
    Action = GetAction();
    Command = ExpandFields(Action, Fields);
    SplitCommand(Command, "$", list);
    for (int i = 1; i < list.Count(); ++i)
        list.PutString(i, UrlDecode(list.Strings(i)));
    return ResultCommand;
}

void THTTPParser::ParseRequestLine(const std::string& request) {
    Kind = KindNone;
    Text.clear();
    Fields.clear();
    if (StartsWith(request, "GET")) {
        std::string text = request.size() > 4 ? request.substr(4) : std::string();
        // A "?" among the first characters of the target starts a command; one further on
        // belongs to a file's path.
        const size_t question = text.find('?');
        if (question < 5) {
            Path = text.substr(0, question);
            text.erase(0, question + 1);
        }
        std::string target;
        if (!TargetOfRequestLine(text, target))
            return;
        const std::string decoded = UrlDecode(target);
        if (StartsWith(target, ";")) {
            Text = target;
            Kind = KindGetCommand;
        } else if (StartsWith(decoded, ";")) {
            Text = WholeDecodedCommand(decoded);
            Kind = KindGetCommand;
        } else {
            Text = decoded;
            Kind = KindGetFile;
        }
    } else if (StartsWith(request, "POST")) {
        std::string text = request.size() > 5 ? request.substr(5) : std::string();
        std::string target;
        if (TargetOfRequestLine(text, target))
            Path = target;
        const size_t headEnd = text.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::string body = text.substr(headEnd + 4);
            Fields = SplitFormBody(body.substr(0, body.find("\r\n")));
        }
        Kind = KindPostForm;
    }
}

std::string THTTPParser::UrlDecode(const std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            int value = 0;
            size_t taken = 0;
            while (taken < 2 && i + 1 + taken < text.size() && HexDigit(text[i + 1 + taken]) >= 0)
                value = value * 16 + HexDigit(text[i + 1 + taken++]);
            decoded += static_cast<char>(value);
            i += std::min<size_t>(2, text.size() - 1 - i);
        } else {
            decoded += c;
        }
    }
    return decoded;
}

std::string THTTPParser::GetAction() {
    std::string action;
    if (Kind == KindGetCommand) {
        action.swap(Text);
    } else if (Kind == KindPostForm && !Fields.empty() && Fields.front().Name == "FormAction") {
        action = Fields.front().Value;
        Fields.erase(Fields.begin());
    }
    return action;
}

std::string THTTPParser::ExpandFields(std::string action, const THTTPFormFields& rest) {
    if (rest.empty())
        return action;
    std::string command, before, name;
    while (NextMarker(action, before, name)) {
        command += before;
        int rows = 0, columns = 0;
        std::string rowSeparator, columnSeparator;
        if (!ReadGridParams(rest, name, rows, rowSeparator, columns, columnSeparator))
            break;
        const std::string joined =
            JoinGrid(rest, name, rows, rowSeparator, columns, columnSeparator);
        if (joined != "0")
            command += joined;
    }
    return command + action;
}

bool THTTPParser::NextMarker(std::string& action, std::string& before, std::string& name) {
    const size_t open = action.find('#');
    if (open == std::string::npos)
        return false;
    const size_t close = action.find('#', open + 1);
    if (close == std::string::npos)
        return false;
    before = action.substr(0, open);
    name = action.substr(open + 1, close - open - 1);
    action.erase(0, close + 1);
    return true;
}

bool THTTPParser::ReadGridParams(const THTTPFormFields& rest, const std::string& name, int& rows,
                                 std::string& rowSeparator, int& columns,
                                 std::string& columnSeparator) {
    rows = columns = 0;
    rowSeparator.clear();
    columnSeparator.clear();
    const THTTPFormField* params = FindField(rest, name + ".params");
    if (!params)
        return false;
    std::string items[4];
    size_t start = 0;
    for (std::string& item : items) {
        if (start > params->Value.size())
            break;
        size_t end = params->Value.find('|', start);
        if (end == std::string::npos)
            end = params->Value.size();
        item = params->Value.substr(start, end - start);
        start = end + 1;
    }
    rows = GridCount(items[0], MaxGridRows);
    rowSeparator = items[1];
    columns = GridCount(items[2], MaxGridColumns);
    columnSeparator = items[3];
    return true;
}

std::string THTTPParser::JoinGrid(const THTTPFormFields& rest, const std::string& name, int rows,
                                  const std::string& rowSeparator, int columns,
                                  const std::string& columnSeparator) {
    if (rows > MaxGridRows || columns > MaxGridColumns)
        return {};
    std::string joined;
    for (int r = 1; r <= rows; ++r) {
        std::string row;
        for (int c = 1; c <= columns; ++c) {
            const THTTPFormField* cell =
                FindField(rest, name + std::to_string(r) + std::to_string(c));
            if (!cell || cell->Value.empty()) {
                row.clear();
                break;
            }
            row += PercentEncode(cell->Value) + columnSeparator;
        }
        if (!row.empty()) {
            EraseLastOf(row, columnSeparator);
            joined += row + rowSeparator;
        }
    }
    EraseLastOf(joined, rowSeparator);
    return joined;
}

void THTTPParser::SplitCommand(const std::string& text, const std::string& separator,
                               TStringList& list) {
    if (text.empty() || separator.empty())
        return;
    std::string rest = text;
    if (rest.size() < separator.size() ||
        rest.compare(rest.size() - separator.size(), separator.size(), separator) != 0)
        rest += separator;
    size_t start = 0;
    while (start < rest.size()) {
        const size_t end = rest.find(separator, start);
        list.Add(rest.substr(start, end - start));
        start = end + separator.size();
    }
}
