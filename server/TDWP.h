// The page-template language. TDWPHash holds one request's page data, lines "<key> <value>"
// (Host, Params.Items, Base<b>.Name, Base<b>.Params, Base<b>.Block<k>.Params and
// Base<b>.Block<k>.String<s>.Params / .Items). TDWP copies a template to the page, carrying
// out the tags between "<%" and "%>": value tags insert page data, ExHtml renders a stretch
// of the template, ExTemplate and InsHtml render another template file.
//
// The engine inserts values as they stand: whoever writes outside input into the page data
// escapes it there. A command's template is picked by the command and document id of
// Params.Items; each must be one plain name ([A-Za-z0-9_-]) and the template's real path must
// lie inside the templates folder, else the answer is 4. Included files nest at most
// MaxIncludeDepth deep.
#pragma once

#include "platform/vcl/TStringList.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

class TDWPHash {
public:
    // Creates the lines, clears them and adds "Host <host>".
    explicit TDWPHash(const std::string& host);

    // Empties the lines, the Host line too; base 1, block 1.
    void Clear();
    // Adds Base<b>.Name and Base<b>.Params (each when not empty); returns b.
    int AddBase(const std::string& name, const std::string& params);
    // Makes block k current, the string counter 0, and adds its Params when not empty;
    // returns the previous block number.
    int SetBlock(int block, const std::string& params);
    // Adds String<s>.Params and String<s>.Items of the current block (each when not empty);
    // returns s, counted even when both are empty.
    int AddString(const std::string& items, const std::string& params);
    // Adds "Params.Items <zone>|<command>|<docid>|<session>".
    void SetParamsItems(const std::string& zone, const std::string& command,
                        const std::string& docId, const std::string& session);

    const TStringList& Lines() const { return lines_; }
    const std::string& Host() const { return host_; }

    // Set when the lines are what an error page may show: the search whose error it answers
    // (ExecuteCommand). Clear resets it.
    bool ForErrorPage = false;

private:
    std::string BlockKey() const;
    void AddLine(std::string_view key, std::string_view suffix, const std::string& value);

    TStringList lines_;
    int base_ = 1;
    int block_ = 1;
    int string_ = 0;
    std::string blockKey_; // "Base<b>.Block<k>" of the current block
    std::string host_;
};

class TDWP {
public:
    static constexpr int Rendered = 0;
    static constexpr int TemplateMissing = 4;
    static constexpr int MaxIncludeDepth = 16;
    // Bounds on one page, so that no template can make the engine recurse deeply, render
    // includes without end or grow the page without limit: ExHtml blocks nested deeper are
    // skipped, includes past the count render nothing, the page stops growing at the size.
    static constexpr int MaxBlockNesting = 64;
    static constexpr int MaxIncludeRenders = 10000;
    static constexpr size_t MaxPageBytes = 32u << 20;
    static constexpr size_t MaxTemplateBytes = 4u << 20;
    static inline const char* const MissingTemplatePage =
        "<HTML><B>Template file not found ! </B></HTML>";

    // path: the templates folder when the page data holds Params.Items (a command's page:
    // <path>\<COMMAND>\main.htm or <path>\<COMMAND>\<docid>\main.htm), else the file of a
    // static or error page. Windows-form paths. A command's includes resolve against its
    // template folder, a static or error page's against its own file's folder. With
    // DebugRequests the page data is also saved to <ProgramDir>\Debug\hashe.txt.
    // Returns Rendered, or TemplateMissing with MissingTemplatePage as the page.
    int Process(const TStringList& pageData, const std::string& path, std::string& page);

    // The value of the first line that begins with the key and a blank; empty when none.
    static std::string HashValue(const TStringList& lines, const std::string& key);
    // The n-th "|"-separated field from 1; empty for 0 or past the last.
    static std::string Item(const std::string& text, int n);
    // The lines that begin with the key, with the key and one more character cut off
    // ("Request." is first taken off a key that holds "Request").
    static TStringList Sublist(const TStringList& context, const std::string& key);
    // A value tag's text: Item<n>, Name, Params or Host, looked up in the context, or in the
    // whole page data for a name beginning with "Request.".
    std::string ResolveTag(const TStringList& context, const std::string& name) const;

    enum Form { NoForm, ExHtml, ExTemplate, ItemForm, ParamsForm, NameForm, InsHtml, HostForm };
    // The first of ExHtml, ExTemplate, Item, Params, Name, InsHtml, Host that the name holds,
    // and the key before it (the whole name for Item).
    static Form Classify(const std::string& name, std::string& key);
    // The child level of a key by its last part: Request -> Base, Base -> Block,
    // Block -> String, String -> Items, anything else none.
    static std::string ChildLevel(const std::string& key);

private:
    struct Source {
        std::shared_ptr<const std::string> Bytes;
        size_t Pos = 0;
    };
    enum Scan { Found, EndOfText, BlockEnd };

    void Interpret(Source& source, const TStringList& context, bool blockMode, int nesting);
    void RenderFile(const std::string& fileName, const TStringList& context, int nesting);
    std::shared_ptr<const std::string> LoadFile(const std::string& path);
    void SkipBlock(Source& source);
    Scan ScanFor(Source& source, char first, char second, bool blockMode, bool emit);
    std::string ReadName(Source& source);
    std::string ReadQuoted(Source& source, bool emit);
    void Emit(char c);
    void Emit(std::string_view text);
    void SaveDebugCopy(const TStringList& pageData, const std::string& templatesFolder) const;

    std::string output_;
    std::string templateFolder_; // with a trailing backslash
    const TStringList* pageData_ = nullptr;
    int includeDepth_ = 0;
    int includeRenders_ = 0;
    // Each file an include names is read once per page; a missing one is kept as null.
    std::map<std::string, std::shared_ptr<const std::string>> files_;
};
