// The request parser: one HTTP request's text becomes the parameter lines of its connection.
// A GET whose target starts with "?;" and a POST of a form become a command (lines cut at "$":
// the command line, the query text, the page line); any other GET names a file. Everything
// here is read from the network, so every lookup is bounded by the text it has.
//
// One encoding carries a field's own separators: "$" between the lines and "|" or "?"
// between the fields of the command line separate only as they stand; inside a field they
// travel percent-encoded (as "%" and "+" do), and a piece is decoded only after its text was
// cut at its separators. A link encodes its fields so (PercentEncode), the values a person
// typed into a form are encoded so as they are put into the form's command, and the command
// line's fields are decoded by TQueryParams. A password or a query holding "$", "|" or "?"
// thus arrives whole, and a link of the earlier form, whose fields held no separator, reads
// as it always did.
#pragma once

#include "platform/charset/Charsets.h"

#include <string>
#include <vector>

class TStringList;

// One field of a form body, its name and value each decoded on their own, so an encoded
// "&", "=", "#", "|" or "$" inside a value stays part of that value.
struct THTTPFormField {
    std::string Name;
    std::string Value;
};
using THTTPFormFields = std::vector<THTTPFormField>;

class THTTPParser {
public:
    // The request kinds the request line gives.
    static constexpr int KindNone = 0;
    static constexpr int KindGetCommand = 1;
    static constexpr int KindPostForm = 2;
    static constexpr int KindGetFile = 12;

    // ParseRequest's results.
    static constexpr int ResultCommand = 10; // the list holds the command's lines
    static constexpr int ResultFile = 12;    // line 0 holds the decoded path

    // Grids larger than this read as empty: a form cannot make the parser loop for long.
    static constexpr int MaxGridRows = 100;
    static constexpr int MaxGridColumns = 20;

    // The list is emptied first. An unusable request gives ResultCommand with an empty list.
    // A command's line 0 stays encoded (its fields are decoded after it is cut at "|"); the
    // lines after it are decoded. A form's fields are read in the charset the browser names
    // in its field "_charset_", else in pageCharset, the charset of the page it came from;
    // every line is 1251. A GET's bytes are the server's own links', 1251.
    int ParseRequest(const std::string& request, TStringList& list,
                     Charset pageCharset = Charset::Windows1251);

    // Sets Kind, Path and either Text (a GET: a command as it was sent, a file's path decoded)
    // or Fields (a POST's body, its first line).
    void ParseRequestLine(const std::string& request);

    // "%" and the two characters after it become the byte of the hexadecimal number they
    // start with (0 when they start with no hex digit); a "%" near the end takes only what
    // is there. "+" becomes a blank.
    static std::string UrlDecode(const std::string& text);

    // A GET command: the whole text; a form: the value of its first field when that field is
    // named exactly "FormAction" (then taken out of the fields), else empty.
    std::string GetAction();

    // The action with every "#name#" marker replaced by the grid it names, each cell's value
    // encoded: what a person typed is one field's text, never a separator of the command.
    static std::string ExpandFields(std::string action, const THTTPFormFields& rest);

    // Takes the text up to the first "#" into before and the text between it and the next
    // "#" into name, removing both markers from the action; false, the action unchanged, when
    // it holds no complete marker (a lone "#" then stays in the command).
    static bool NextMarker(std::string& action, std::string& before, std::string& name);

    // The field named exactly name + ".params", "<rows>|<row separator>|<columns>|<column
    // separator>". Counts beyond MaxGridRows or MaxGridColumns read as 0.
    static bool ReadGridParams(const THTTPFormFields& rest, const std::string& name, int& rows,
                               std::string& rowSeparator, int& columns,
                               std::string& columnSeparator);

    // The cells name<r><c> (fields named exactly so), each encoded, joined by the separators
    // as the form gives them; a row with a missing or empty cell is left out.
    static std::string JoinGrid(const THTTPFormFields& rest, const std::string& name, int rows,
                                const std::string& rowSeparator, int columns,
                                const std::string& columnSeparator);

    // One line per piece before each separator, empty pieces included; the text is taken as
    // ending with a separator. An empty text gives no lines.
    static void SplitCommand(const std::string& text, const std::string& separator,
                             TStringList& list);

    int Kind = KindNone;
    std::string Path;       // the target before its "?" (GET) or the target (POST)
    std::string Action;     // before field expansion
    std::string Command;    // after field expansion
    std::string Text;       // a GET's decoded text
    THTTPFormFields Fields; // a POST's fields; after GetAction, those after FormAction
};
