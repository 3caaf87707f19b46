// File type descriptions from a MIME database of the desktop's form, written into the
// test's own folders: the strongest glob's type, its comment in the language asked for, and
// what a damaged or hostile database cannot make the lookup do.
#include "platform/win/FileTypeNames.h"

#include "tests/support/MimeDatabase.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// "Документ Word" in UTF-8 as the database writes it, and in 1251 as the program reads it.
const char* const kWordRussianUtf8 =
    "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82 Word";
// One byte for each Cyrillic letter, where the UTF-8 form above takes two.
const char* const kWordRussian1251 = "\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2 Word";

class FileTypeNamesTest : public ::testing::Test {
protected:
    // Every test gets this database anew under shared-data, which plays the system's part; the
    // user's own one goes under data and is written only by the tests that need it.
    void SetUp() override {
        WriteMimeDatabase(
            folder,
            {{"application/msword",
              {"50:*.doc"},
              {{"", "Word document"}, {"ru", kWordRussianUtf8}}},
             // Two types claim .htm: the heavier glob wins.
             {"text/html", {"80:*.htm", "80:*.html"}, {{"", "HTML document"}}},
             {"application/xhtml+xml", {"50:*.htm"}, {{"", "XHTML page"}}},
             // A case-sensitive glob serves only the extension as written.
             {"text/x-c++src", {"50:*.C:cs"}, {{"", "C++ source code"}}},
             {"text/x-csrc", {"50:*.c"}, {{"", "C source code"}}},
             {"text/x-tex", {"50:*.tex"}, {{"", "TeX &amp; LaTeX &#x2013; &lt;doc&gt;"}}},
             {"text/x-only-chinese",
              {"50:*.zh"},
              {{"", "Chinese note"}, {"zh_CN", "\xE6\x96\x87\xE6\xA1\xA3"}}},
             {"application/x-untitled", {"50:*.unt"}, {}},
             // A type named to climb out of its folder is never read.
             {"x/../../escape", {"50:*.esc"}, {{"", "escaped"}}}},
            "shared-data");
        // From the mime folder the climbing name x/../../escape leads to exactly this file. As the
        // file does exist, an empty description shows that the name was refused and not merely
        // that nothing was found.
        folder.WriteFile("shared-data/escape.xml",
                         "<mime-type><comment>escaped</comment></mime-type>");
    }
    TempProgramFolder folder;
};

TEST_F(FileTypeNamesTest, TheStrongestGlobsTypeInTheLanguageAskedFor) {
    struct Case {
        const char* name;
        const char* extension;
        const char* language;
        std::string description;
    };
    // Three results need a closer look. The en dash written as &#x2013; comes out as the single
    // 1251 byte \x96. The Chinese comment has no 1251 form, so the untranslated one is used. The
    // globs for .C and .c weigh the same, and the case-sensitive one wins only for the capital.
    const Case cases[] = {
        {"the untranslated comment", ".doc", "en", "Word document"},
        {"the extension in any case", ".DOC", "en", "Word document"},
        {"Russian from UTF-8 to 1251", ".doc", "ru", kWordRussian1251},
        {"a language the type lacks", ".doc", "de", "Word document"},
        {"no language", ".doc", "", "Word document"},
        {"the heavier glob", ".htm", "en", "HTML document"},
        {"case-sensitive as written", ".C", "en", "C++ source code"},
        {"the other case elsewhere", ".c", "en", "C source code"},
        {"entities and references", ".tex", "en", "TeX & LaTeX \x96 <doc>"},
        {"no 1251 form: the untranslated one", ".zh", "zh_CN", "Chinese note"},
        {"a type without comment", ".unt", "en", ""},
        {"a type name that climbs", ".esc", "en", ""},
        {"an extension nobody claims", ".qqq", "en", ""},
        {"no extension", ".", "en", ""},
        {"no dot", "doc", "en", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypeDescription(c.extension, c.language), c.description) << c.name;
}

TEST_F(FileTypeNamesTest, TheUsersDatabaseOverridesTheSystemsAndAChangeIsSeen) {
    // Looking up once before the change matters: it shows that an answer already given does not
    // outlive a new database.
    EXPECT_EQ(FileTypeDescription(".doc", "en"), "Word document");
    // Without a folder name the database goes under data, the user's place. Both databases claim
    // .doc at weight 50, so the order of the folders decides.
    WriteMimeDatabase(folder, {{"application/x-memo", {"50:*.doc"}, {{"", "Office memo"}}}});
    EXPECT_EQ(FileTypeDescription(".doc", "en"), "Office memo") << "first folder at equal weight";
    EXPECT_EQ(FileTypeDescription(".htm", "en"), "HTML document") << "the others still serve";
    // With the user's globs gone the shared database has to answer again, so a removal must be
    // noticed as well as a new file.
    std::filesystem::remove(folder.Path("data/mime/globs2"));
    EXPECT_EQ(FileTypeDescription(".doc", "en"), "Word document");
}

TEST_F(FileTypeNamesTest, ADamagedDatabaseGivesNothingAndNoCrash) {
    // Lines that are blank, lack a field, or carry a bad weight, type or glob. The glob *.b*d
    // would fit .bad if it were read as a full wildcard, and the last line is 70000 characters
    // long. None of them may give .bad a type.
    const std::string lines[] = {
        "",
        "#",
        ":",
        "50",
        "50:",
        "50:text/plain",
        "x:text/plain:*.bad",
        "99999999999:a/b:*.bad",
        "50::*.bad",
        "50:text/plain:",
        "50:text/plain:*.",
        "50:text/plain:*.b*d",
        "50:a b/c:*.bad",
        std::string(70000, 'x'),
    };
    std::string globs;
    for (const std::string& line : lines)
        globs += line + "\n";
    folder.WriteFile("data/mime/globs2", globs + "50:text/x-good:*.good\n");
    // The first comment sits inside an XML comment and the other two are never closed, so there is
    // no text to take and the description is empty.
    folder.WriteFile("data/mime/text/x-good.xml",
                     "<mime-type><!-- <comment>quoted</comment> --><comment xml:lang='ru'>"
                     "<comment>unclosed");
    EXPECT_EQ(FileTypeDescription(".bad", "en"), "");
    EXPECT_EQ(FileTypeDescription(".good", "ru"), "");
    // The commentary element begins with the same letters as comment, so the tag has to be matched
    // by its whole name to reach "Good file".
    folder.WriteFile("data/mime/text/x-good.xml", "<mime-type><commentary>no</commentary>"
                                                  "<comment>Good file</comment></mime-type>");
    // Written after the type file, so that the new description is already in place when the
    // changed globs are noticed.
    folder.WriteFile("data/mime/globs2", "50:text/x-good:*.good\n"); // a new version
    EXPECT_EQ(FileTypeDescription(".good", "en"), "Good file");
}

} // namespace
