/*
 * Looks up MIME types by file extension in three settings: a small table written by the test, no
 * table at all, and the table kept in the source tree. GetMimeType takes a file name or request
 * path and, optionally, the Windows path of the table. An extension that no row lists, or a table
 * that can't be read, gives DefaultMimeType.
 */
#include "kernel/Appdef.h"
#include "platform/win/WinPaths.h"
#include "server/KyMimeTypes.h"

#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The rows differ on purpose in their line endings, separators and leading blanks. The tar row
// mentions gz in its comment and stands before the gzip row, so a reader that took comments for
// data would answer application/x-tar for "a.gz".
const char* const kTable = "# type and extensions\r\n"
                           "text/html htm html\r\n"
                           "application/x-tar tar # tape archives: gz is not here\r\n"
                           "application/gzip gz tgz\r\n"
                           "application/pdf\tpdf\r\n"
                           "  image/png   png\r\n"
                           "application/vnd.ms-excel xls xlb\n"
                           "application/octet-stream bin\r\n";

TEST(GetMimeType, MatchesWholeExtensionsOutsideComments) {
    TempProgramFolder folder;
    folder.WriteFile("mime.types", kTable);
    const std::string table = folder.WinPath("mime.types");
    struct Case {
        const char* name;
        std::string file, type;
    };
    // Only a dot after the last slash starts an extension: "/a.htm/file" has none and is looked up
    // as bin, which finds the octet-stream row. "a.xl" must not match xls or xlb, nor "a.htmx"
    // match htm.
    const Case cases[] = {
        {"first listed", "a.htm", "text/html"},
        {"second listed", "C:\\Docs\\a.html", "text/html"},
        {"case ignored", "REPORT.PDF", "application/pdf"},
        {"tab between", "x.pdf", "application/pdf"},
        {"leading blanks", "p.png", "image/png"},
        {"a comment names nothing", "a.gz", "application/gzip"},
        {"part of a longer extension is no match", "a.xl", DefaultMimeType},
        {"a longer extension is no match", "a.htmx", DefaultMimeType},
        {"part of the type is no match", "a.ms", DefaultMimeType},
        {"line ending LF only", "a.xlb", "application/vnd.ms-excel"},
        {"no extension reads as bin", "README", "application/octet-stream"},
        {"a dot ending the name reads as bin", "name.", "application/octet-stream"},
        {"a dot in a folder is no extension", "/a.htm/file", "application/octet-stream"},
        {"request path", "/img/logo.png", "image/png"},
        {"unknown extension", "a.qqq", DefaultMimeType},
        {"last extension counts", "a.tar.gz", "application/gzip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMimeType(c.file, table), c.type) << c.name;
}

TEST(GetMimeType, AMissingTableGivesTheDefault) {
    TempProgramFolder folder;
    EXPECT_EQ(GetMimeType("a.pdf", folder.WinPath("mime.types")), DefaultMimeType);
    // ProgramDir is shared by the whole program, so it is put back at the end for later tests. The
    // check in between is an EXPECT, which lets the restore run even when it fails.
    const std::string saved = ProgramDir;
    ProgramDir = folder.WinPath("none");
    EXPECT_EQ(GetMimeType("a.pdf"), DefaultMimeType);
    ProgramDir = saved;
}

TEST(GetMimeType, TheShippedTableNamesTheCommonTypes) {
    // Climbs from this source file's folder to the root of the tree and down to program. canonical
    // throws when that folder does not exist, which fails the test.
    const std::filesystem::path program = std::filesystem::canonical(
        std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "program");
    TempProgramFolder folder;
    std::string table;
    // An ASSERT, since without a converted path none of the cases below would be reading the
    // intended table.
    ASSERT_TRUE(LinuxPathToWin((program / "mime.types").string(), table));
    struct Case {
        const char* file;
        const char* type;
    };
    const Case cases[] = {
        {"a.pdf", "application/pdf"},
        {"a.doc", "application/msword"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"a.xls", "application/vnd.ms-excel"},
        {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"a.ppt", "application/vnd.ms-powerpoint"},
        {"a.rtf", "application/rtf"},
        {"a.odt", "application/vnd.oasis.opendocument.text"},
        {"a.txt", "text/plain"},
        {"a.htm", "text/html"},
        {"a.css", "text/css"},
        {"a.csv", "text/csv"},
        {"a.xml", "text/xml"},
        {"a.gif", "image/gif"},
        {"a.jpg", "image/jpeg"},
        {"a.png", "image/png"},
        {"a.svg", "image/svg+xml"},
        {"a.ico", "image/vnd.microsoft.icon"},
        {"a.zip", "application/zip"},
        {"a.7z", "application/x-7z-compressed"},
        {"a.rar", "application/vnd.rar"},
        {"a.gz", "application/gzip"},
        {"a.tar", "application/x-tar"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMimeType(c.file, table), c.type) << c.file;
}

} // namespace
