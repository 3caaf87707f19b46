/*
 * Feeds small templates and key lines to the page engine and compares the text and the status it
 * gives back. A tag looks up lines of the form "key value", and tags such as ExHtml and ExTemplate
 * repeat their content for the numbered children of a key. RenderStatic names a page directly,
 * while the command tests pass the templates folder and let the Params.Items line choose a
 * main.htm. The last tests take the pieces singly: the classing of tag names, the reading of items
 * and sublists, and TDWPHash, which writes key lines of the same scheme.
 */
#include "kernel/Appdef.h"
#include "server/TDWP.h"

#include "tests/support/StringLists.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

TStringList LinesOf(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines)
        list.Add(line);
    return list;
}

// Renders page.htm of a fresh folder holding the given files, as a static page.
std::string RenderStatic(const std::string& page, const Files& files,
                         const std::vector<std::string>& pageData, int* result = nullptr) {
    // The folder outlives the call and is shared by all renders, so each call takes a numbered
    // subfolder of its own, t1, t2 and so on. Without it an include left by one case could be
    // found by a later one that expects it missing.
    static TempProgramFolder folder;
    static int pages = 0;
    const std::string dir = "t" + std::to_string(++pages);
    folder.WriteFile(dir + "/page.htm", page);
    for (const auto& [name, content] : files)
        folder.WriteFile((fs::path(dir) / name).string(), content);
    TDWP engine;
    std::string output;
    const int status =
        engine.Process(LinesOf(pageData), folder.WinPath(dir + "\\page.htm"), output);
    if (result)
        *result = status;
    return output;
}

// The key ends at the first space and the rest is the value, spaces included. The gaps are
// deliberate test matter: String2 has no Params line, there is no Block4, and Block10 and Block11
// begin with the same characters as Block1.
const std::vector<std::string> kFindData = {
    "Host intranet:1010",
    "Base1.Name Docs",
    "Base1.Params ;Docs|FIND||77",
    "Base1.Block1.Params 1|0||DATE,1|",
    "Base1.Block2.Params 3",
    "Base1.Block3.Params 2",
    "Base1.Block3.String1.Params http://intranet:1010?;Docs?GETFILE?5?77",
    "Base1.Block3.String1.Items 1|D:\\a.doc|2024-01-02 10:00|First|one|100|file:///D:\\a.doc|s",
    "Base1.Block3.String2.Items 2|D:\\b.doc|2024-01-03 11:00|Second|two|200|file:///b.doc|s",
    "Base1.Block5.Params windows-1251",
    "Base1.Block10.Params 1|0||DATE,1|",
    "Base1.Block11.Params 2",
};

TEST(TDWP, RendersTags) {
    struct Case {
        const char* name;
        std::string page;
        Files files;
        std::string output;
    };
    // In "one render per string" the template runs for String1 and String2, and the second leaves
    // nothing after its space because String2 has no Params. In "blocks until the first missing
    // number" Block1, Block2 and Block3 give [1|0||DATE,1|][3][2], and the missing Block4 ends the
    // run before Block5, Block10 and Block11. In "a parenthesis ends a block" the content is only
    // "a"; the "b)" after it is text before the closing mark and is copied, which gives "ab)c".
    const Case cases[] = {
        {"host at the top level", "<%Host %>", {}, "intranet:1010"},
        {"host through Request inside a block",
         "<%Base1.ExHtml([<%Request.Host %>][<%Host %>])%>",
         {},
         "[intranet:1010][]"},
        {"name in a block", "<%Base1.ExHtml(<%Name %>)%>", {}, "Docs"},
        {"params by full key", "<%Base1.Block5.Params %>", {}, "windows-1251"},
        {"items of a full key", "<%Base1.Block3.String2.Item4 %>", {}, "Second"},
        {"items through Request", "<%Base1.Block3.ExHtml(<%Request.Base1.Name %>)%>", {}, "Docs"},
        {"one render per string",
         "<%Base1.Block3.ExTemplate(\"item.htm\")%>",
         {{"item.htm", "<li><%Item2 %> <%Params %></li>"}},
         "<li>D:\\a.doc http://intranet:1010?;Docs?GETFILE?5?77</li><li>D:\\b.doc </li>"},
        {"blocks until the first missing number",
         "<%Base1.ExTemplate(\"b.htm\")%>",
         {{"b.htm", "[<%Params %>]"}},
         "[1|0||DATE,1|][3][2]"},
        {"a string key has no children",
         "<%Base1.Block3.String1.ExTemplate(\"b.htm\")%>",
         {{"b.htm", "x"}},
         ""},
        {"insert once", "<%Base1.InsHtml(\"h.htm\")%>", {{"h.htm", "<%Name %>!"}}, "Docs!"},
        {"insert nothing without lines", "<%Base9.InsHtml(\"h.htm\")%>.", {{"h.htm", "x"}}, "."},
        {"a missing include renders nothing", "a<%Base1.InsHtml(\"none.htm\")%>b", {}, "ab"},
        {"includes from the page's own folder",
         "<%Base1.InsHtml(\"sub/h.htm\")%>",
         {{"sub/h.htm", "<%InsHtml(\"i.htm\")%>"}, {"i.htm", "top"}},
         "top"},
        {"a parenthesis ends a block", "<%Base1.ExHtml(a)b)%>c", {}, "ab)c"},
        {"text reaches the page", "a<<b 50% x>y", {}, "a<<b 50% x>y"},
        {"white characters are copied", "a \t\r\n b", {}, "a \t\r\n b"},
        {"white space before a tag's name", "<%  \n Name %>|<%\tHost %>", {}, "|intranet:1010"},
        {"text before the closing mark", "<%Host extra %>.", {}, "intranet:1010extra ."},
        {"Items without a number",
         "[<%Items %>][<%Item0 %>][<%Base1.Block3.String1.Item99 %>]",
         {},
         "[][][]"},
        {"no keyword renders nothing", "[<%Nothing %>]", {}, "[]"},
        {"a name ended by the percent sign", "a<%Name%>b", {}, "a>b"},
        {"Block1 also takes the lines of Block10 and Block11",
         "<%Base1.Block1.ExHtml(<%Params %>)%>",
         {},
         "1|0||DATE,1|"},
        {"white characters around a quoted name",
         "<%Base1.InsHtml( \"h.htm\" )%>",
         {{"h.htm", "x"}},
         "  x"},
        {"a page ending inside a tag", "a<%Host", {}, "aintranet:1010"},
        {"a page ending inside a block", "a<%Base1.ExHtml(b", {}, "ab"},
        {"an empty page", "", {}, ""},
    };
    for (const auto& c : cases) {
        int result = -1;
        EXPECT_EQ(RenderStatic(c.page, c.files, kFindData, &result), c.output) << c.name;
        // A missing include, an unknown tag or a page cut short still counts as Rendered;
        // TemplateMissing is kept for the page itself.
        EXPECT_EQ(result, TDWP::Rendered) << c.name;
    }
}

// Each level of r.htm prints one x before it includes the file again, so the number of x in the
// output is the number of includes the engine let through.
TEST(TDWP, BoundsIncludesAndNesting) {
    // A file that includes itself with the whole context stops at the include depth.
    EXPECT_EQ(RenderStatic("<%InsHtml(\"r.htm\")%>", {{"r.htm", "x<%InsHtml(\"r.htm\")%>"}},
                           {std::string(200, 'k') + " v"}),
              std::string(TDWP::MaxIncludeDepth, 'x'));

    // Blocks nested past the limit are read over and render nothing.
    std::string deep;
    // 200 openings, one x and 200 closings must leave only "end". The engine therefore has to
    // match the closing marks of blocks it skips, or the x or a stray ")%>" would show up in the
    // page.
    for (int i = 0; i < 200; ++i)
        deep += "<%ExHtml(";
    deep += "x";
    for (int i = 0; i < 200; ++i)
        deep += ")%>";
    EXPECT_EQ(RenderStatic(deep + "end", {}, {"line value"}), "end");
}

// The second item of Params.Items names the command folder and the third, when not empty, a folder
// inside it: "Docs|FIND|en|77" leads to Html/FIND/en/main.htm, and includes are then taken from
// that same folder.
TEST(TDWP, PicksACommandsTemplateByItsPlainNames) {
    TempProgramFolder folder;
    folder.WriteFile("Html/FIND/main.htm", "find <%InsHtml(\"part.htm\")%>");
    folder.WriteFile("Html/FIND/part.htm", "part");
    folder.WriteFile("Html/FIND/en/main.htm", "en <%InsHtml(\"part.htm\")%>");
    folder.WriteFile("Html/FIND/en/part.htm", "en-part");
    folder.WriteFile("Html/LOGIN/main.htm", "login");
    folder.WriteFile("outside/main.htm", "outside");
    folder.WriteFile("Html/errors/main.htm", "errors");
    // The link has a plain name and its target does hold a main.htm, so the case OUT can only be
    // refused by looking at where the path really leads.
    fs::create_directory_symlink(folder.Path("outside"), folder.Path("Html/OUT"));
    struct Case {
        const char* name;
        std::string items;
        int result;
        std::string page;
    };
    // "FIND/en" as a command would reach a main.htm that exists, so TemplateMissing there shows
    // that the name itself is refused. The variant "ru" does not fall back to the template of
    // FIND.
    const Case cases[] = {
        {"command folder", "Docs|FIND||77", TDWP::Rendered, "find part"},
        {"document id folder, its own includes", "Docs|FIND|en|77", TDWP::Rendered, "en en-part"},
        {"other command", "Docs|LOGIN||77", TDWP::Rendered, "login"},
        {"missing variant", "Docs|FIND|ru|77", TDWP::TemplateMissing, TDWP::MissingTemplatePage},
        {"missing command", "Docs|NONE||77", TDWP::TemplateMissing, TDWP::MissingTemplatePage},
        {"empty command", "Docs|||77", TDWP::TemplateMissing, TDWP::MissingTemplatePage},
        {"dot-dot command", "Docs|..||77", TDWP::TemplateMissing, TDWP::MissingTemplatePage},
        {"dot-dot document id", "Docs|FIND|..|77", TDWP::TemplateMissing,
         TDWP::MissingTemplatePage},
        {"separator in a document id", "Docs|FIND|en\\..\\..|77", TDWP::TemplateMissing,
         TDWP::MissingTemplatePage},
        {"slash in a command", "Docs|FIND/en||77", TDWP::TemplateMissing,
         TDWP::MissingTemplatePage},
        {"drive in a command", "Docs|C:||77", TDWP::TemplateMissing, TDWP::MissingTemplatePage},
        {"link leading out", "Docs|OUT||77", TDWP::TemplateMissing, TDWP::MissingTemplatePage},
        {"plain name with a dash and underscore", "Docs|errors||77", TDWP::Rendered, "errors"},
    };
    for (const auto& c : cases) {
        TDWP engine;
        std::string page;
        const TStringList data = LinesOf({"Host h:1", "Params.Items " + c.items});
        EXPECT_EQ(engine.Process(data, folder.WinPath("Html"), page), c.result) << c.name;
        EXPECT_EQ(page, c.page) << c.name;
    }
}

TEST(TDWP, AMissingStaticPageIsReported) {
    TempProgramFolder folder;
    TDWP engine;
    std::string page;
    EXPECT_EQ(engine.Process(LinesOf({"Host h:1"}), folder.WinPath("none.htm"), page),
              TDWP::TemplateMissing);
    EXPECT_EQ(page, TDWP::MissingTemplatePage);
    // With neither a page name nor a Params.Items line there is nothing to choose a template by,
    // and this gives the same status as a page that does not exist.
    EXPECT_EQ(engine.Process(LinesOf({"Host h:1"}), folder.WinPath(""), page),
              TDWP::TemplateMissing);
}

TEST(TDWP, DebugDumpGoesToTheProgramsDebugFolder) {
    TempProgramFolder folder;
    folder.WriteFile("Html/LOGIN/main.htm", "login");
    // ProgramDir and DebugRequests are globals that other tests in this program see too. Only
    // EXPECT is used while they are changed, since a failing ASSERT would return before they are
    // put back.
    const std::string savedDir = ProgramDir;
    ProgramDir = folder.WinPath("program");
    folder.MakeDir("program");
    DebugRequests = true;
    const std::vector<std::string> lines = {"Host h:1", "Params.Items Docs|LOGIN||77",
                                            "Base1.Block5.Params windows-1251"};
    TDWP engine;
    std::string page;
    EXPECT_EQ(engine.Process(LinesOf(lines), folder.WinPath("Html"), page), TDWP::Rendered);
    DebugRequests = false;
    ProgramDir = savedDir;
    // The dump holds the key lines in their order, each closed by CR LF. The test makes only the
    // program folder, so the Debug folder has to come from the engine.
    EXPECT_EQ(folder.ReadFile("program/Debug/hashe.txt"),
              "Host h:1\r\nParams.Items Docs|LOGIN||77\r\nBase1.Block5.Params windows-1251\r\n");
    EXPECT_FALSE(fs::exists(folder.Path("Html/LOGIN/hashe.txt")));
    EXPECT_FALSE(fs::exists(folder.Path("Html/hashe.txt")));
}

TEST(TDWP, ClassifiesNamesAndChildLevels) {
    struct Case {
        const char* name;
        TDWP::Form form;
        const char* key;
    };
    // For most forms the key is the name without its last part, and is empty when the name has one
    // part only. An item keeps its whole name as the key, number included.
    const Case cases[] = {
        {"Base1.Block3.ExTemplate", TDWP::ExTemplate, "Base1.Block3"},
        {"Base1.Block2.ExHtml", TDWP::ExHtml, "Base1.Block2"},
        {"Base1.InsHtml", TDWP::InsHtml, "Base1"},
        {"Base1.Block3.String1.Item7", TDWP::ItemForm, "Base1.Block3.String1.Item7"},
        {"Host", TDWP::HostForm, ""},
        {"Request.Host", TDWP::HostForm, "Request"},
        {"Base1.Params", TDWP::ParamsForm, "Base1"},
        {"Name", TDWP::NameForm, ""},
        {"Nothing", TDWP::NoForm, ""},
    };
    for (const auto& c : cases) {
        // The old text shows that Classify writes the key on every path, also when it finds no
        // form.
        std::string key = "stale";
        EXPECT_EQ(TDWP::Classify(c.name, key), c.form) << c.name;
        EXPECT_EQ(key, c.key) << c.name;
    }
    // The level is the word that a number is added to when a tag repeats over children: under
    // Base1 come Block1, Block2 and so on. An empty level means that the key has no children to
    // repeat over.
    const std::pair<const char*, const char*> levels[] = {
        {"Request", "Base"},
        {"Base1", "Block"},
        {"Base1.Block3", "String"},
        {"Base1.Block3.String1", "Items"},
        {"Base1.Block3.String1.Items", ""},
        {"Other", ""},
    };
    for (const auto& [key, level] : levels)
        EXPECT_EQ(TDWP::ChildLevel(key), level) << key;
}

TEST(TDWP, ItemsAndValues) {
    // Items count from 1. Number 0 and numbers past the last item give an empty text, the same as
    // an item that is there but empty, such as the third here.
    EXPECT_EQ(TDWP::Item("a|b||d", 2), "b");
    EXPECT_EQ(TDWP::Item("a|b||d", 3), "");
    EXPECT_EQ(TDWP::Item("a|b||d", 4), "d");
    EXPECT_EQ(TDWP::Item("a|b||d", 5), "");
    EXPECT_EQ(TDWP::Item("a|b||d", 0), "");
    // Keys are compared whole: "Params.Items x" is passed over although it comes first and begins
    // with "Params", and of the two lines with the exact key the first wins.
    const TStringList lines = LinesOf({"Params.Items x", "Params y", "Params z"});
    EXPECT_EQ(TDWP::HashValue(lines, "Params"), "y");
    EXPECT_EQ(TDWP::HashValue(lines, "Param"), "");
    // The leading "Request." is dropped before the search, and the lines found come back with the
    // key cut off, so a block can look up "Items" by its short name.
    EXPECT_EQ(Lines(TDWP::Sublist(LinesOf(kFindData), "Request.Base1.Block3.String2")),
              std::vector<std::string>{
                  "Items 2|D:\\b.doc|2024-01-03 11:00|Second|two|200|file:///b.doc|s"});
}

TEST(TDWPHash, WritesTheKeyScheme) {
    TDWPHash hash("intranet:1010");
    EXPECT_EQ(Lines(hash.Lines()), std::vector<std::string>{"Host intranet:1010"});
    hash.SetParamsItems("Docs", "FIND", "", "77");
    EXPECT_EQ(hash.AddBase("Docs", ";Docs|FIND||77"), 1);
    // SetBlock returns the number of the block that was current before, not the one just set: 1 at
    // the start, then 10, then 3. A caller can use it to go back.
    EXPECT_EQ(hash.SetBlock(10, "1|0||DATE,1|"), 1);
    EXPECT_EQ(hash.SetBlock(3, "2"), 10);
    EXPECT_EQ(hash.AddString("1|a", "link"), 1);
    // A string with no items and no params writes no line but still uses up its number, which is
    // why the expected lines go from String1 to String3.
    EXPECT_EQ(hash.AddString("", ""), 2);
    EXPECT_EQ(hash.AddString("3|c", ""), 3);
    EXPECT_EQ(hash.SetBlock(5, ""), 3);
    // Strings are numbered within their block, so the count starts again at 1 after SetBlock. The
    // empty value given to Block5 wrote no Params line for the block itself.
    EXPECT_EQ(hash.AddString("", "p"), 1);
    EXPECT_EQ(Lines(hash.Lines()), (std::vector<std::string>{
                                       "Host intranet:1010",
                                       "Params.Items Docs|FIND||77",
                                       "Base1.Name Docs",
                                       "Base1.Params ;Docs|FIND||77",
                                       "Base1.Block10.Params 1|0||DATE,1|",
                                       "Base1.Block3.Params 2",
                                       "Base1.Block3.String1.Params link",
                                       "Base1.Block3.String1.Items 1|a",
                                       "Base1.Block3.String3.Items 3|c",
                                       "Base1.Block5.String1.Params p",
                                   }));
    // Clear drops the lines and goes back to Block1, but the count of strings runs on: the last
    // one in Block5 was number 1, so the next is String2.
    hash.Clear();
    EXPECT_EQ(hash.Lines().Count(), 0);
    EXPECT_EQ(hash.AddString("x", ""), 2);
    EXPECT_EQ(Lines(hash.Lines()), std::vector<std::string>{"Base1.Block1.String2.Items x"});
}

} // namespace
