/*
 * Exercises the plain text helpers on literals first, then the helpers that walk real folders or
 * read the registry. Those later tests start with a TempProgramFolder, make files through its
 * relative names and pass the same places to the helpers in Windows form. The folder walk is one
 * sequence: each call works on what the earlier deletions left, so its steps cannot be reordered.
 */
#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/TempProgramFolder.h"

#include "tests/support/StringLists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(MatchMask, WholeNameMustBeTakenUp) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // A* takes ABC but not ABC.TXT, while a lone * takes A.TXT and the star in *.DOC passes over
    // the first dot of A.B.DOC. An empty mask accepts X, yet an empty name is refused even by *.
    // In the last row each letter byte differs from its partner by 0x20 (CE and EE, D2 and F2), so
    // ignoring case must also cover letters above 127.
    const Case cases[] = {
        {"REPORT.DOC", "*.DOC", true},
        {"A.B.DOC", "*.DOC", true},
        {"report.doc", "*.DOC", true},
        {"X.DOCX", "*.DOC", false},
        {"X.TXT", "*.*", true},
        {"README", "*.*", false},
        {"ABC", "A*", true},
        {"ABC.TXT", "A*", false},
        {"A.TXT", "*", true},
        {"README", "*", true},
        {"AB", "A?", true},
        {"ABC", "A?", false},
        {"ABC", "ABC*", true},
        {"a.doc", "A.DOC", true},
        {"A.DOCX", "A.DOC", false},
        {"", "*", false},
        {"X", "", true},
        {"\xCE\xD2\xD7\xC5\xD2.DOC", "\xEE\xF2\xF7\xE5\xF2.*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchMask(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
}

TEST(KyFileUtils, SmallHelpers) {
    // Sizes below one megabyte get three decimals and larger ones get one: 524288 / 1048576 is
    // 0.500, while 1048576 gives 1.0.
    EXPECT_EQ(FormatSizeMb(0), "0.000 Mb");
    EXPECT_EQ(FormatSizeMb(1048576), "1.0 Mb");
    EXPECT_EQ(FormatSizeMb(524288), "0.500 Mb");
    EXPECT_EQ(FormatSizeMb(5LL * 1024 * 1048576), "5120.0 Mb");
    // One stray letter spoils the whole text; the leading 12 is not used.
    EXPECT_EQ(StrToIntSafe("12a"), -1);
    EXPECT_EQ(StrToIntSafe("12"), 12);
    EXPECT_EQ(QuotePath("C:\\Program Files\\x.exe"), "\"C:\\Program Files\\x.exe\"");
    EXPECT_EQ(QuotePath("C:\\x.exe"), "C:\\x.exe");
    TStringList names;
    names.Add("DB");
    names.Add("db 1");
    // The entry "db 1" counts as "DB 1" in spite of its case, so the first free number is 2.
    EXPECT_EQ(MakeUniqueName(names, "DB"), "DB 2");
    EXPECT_EQ(MakeUniqueName(names, "Zone"), "Zone");
}

TEST(KyFileUtils, ExpandEnvText) {
    setenv("KESTRO_TEST_ROOT", "C:\\Root", 1);
    setenv("KESTRO_TEST_LONG", std::string(300, 'x').c_str(), 1);
    unsetenv("KESTRO_TEST_NONE");
    EXPECT_EQ(ExpandEnvText("%KESTRO_TEST_ROOT%\\system32"), "C:\\Root\\system32");
    EXPECT_EQ(ExpandEnvText("100% sure"), "100 sure");
    EXPECT_EQ(ExpandEnvText("a%KESTRO_TEST_NONE%b"), "ab");
    // A value of 300 characters makes the result empty; it is not cut to a shorter text.
    EXPECT_EQ(ExpandEnvText("%KESTRO_TEST_LONG%"), "");
    EXPECT_EQ(ExpandEnvText("%%"), "");
}

TEST(KyFileUtils, WalkAndListRealFolders) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.MakeDir("zone");
    // Deleting answers 1 for an empty folder, and later also for three files, so the result is a
    // success flag and not a count.
    EXPECT_EQ(WalkFiles(zone, "*.*", WALK_DELETE), 1);
    EXPECT_EQ(WalkFiles(zone, "*.*", WALK_COUNT_SIZE), 0);
    folder.WriteFile("zone/Stor_0.CNK", "12345");
    folder.WriteFile("zone/STORY.srec", "keep");
    folder.WriteFile("zone/.hidden", "123");
    folder.MakeDir("zone/sub");
    folder.WriteFile("zone/sub/inner.txt", "inner");
    // Two sparse files of 3 GB: the sum needs 64 bits.
    for (const char* name : {"zone/big1.bin", "zone/big2.bin"}) {
        const int fd = open(folder.Path(name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
        close(fd);
    }
    // The 5 and 4 are the bytes of Stor_0.CNK and STORY.srec; .hidden and the file in the
    // sub-folder add nothing.
    EXPECT_EQ(WalkFiles(zone, "*.*", WALK_COUNT_SIZE), (6LL << 30) + 5 + 4);
    EXPECT_EQ(WalkFiles(zone, "Stor_*.CNK", WALK_DELETE), 1);
    EXPECT_EQ(folder.ReadFile("zone/STORY.srec"), "keep");
    EXPECT_EQ(WalkFiles(zone, "*.*", WALK_DELETE), 1);
    EXPECT_EQ(folder.ReadFile("zone/.hidden"), "123") << "names beginning with a dot stay";
    EXPECT_EQ(folder.ReadFile("zone/sub/inner.txt"), "inner") << "sub-folders stay";

    folder.WriteFile("Language/English.lng", "");
    folder.WriteFile("Language/german.LNG", "");
    folder.WriteFile("Language/notes.txt", "");
    folder.WriteFile("Language/page.html", "");
    folder.MakeDir("Language/Old");
    TStringList list;
    ListFiles(folder.WinPath("Language"), ".LNG|", list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"English", "german"}));
    list.Clear();
    // A trailing backslash on the folder makes no difference, and each extension in the list ends
    // with a bar.
    ListFiles(folder.WinPath("Language") + "\\", ".HTML|.TXT|", list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"notes", "page"}));
    list.Clear();
    ListFiles(folder.WinPath("Language"), "DIRECTORY", list);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"Old"});
}

TEST(KyFileUtils, SharedFolderAndFileIcons) {
    TempProgramFolder folder;
    RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                   "CommonFilesDir", "C:\\data\\Common Files");
    EXPECT_EQ(GetSharedFolder(), "C:\\data\\Common Files\\Ombrelux Shared");
    RegisterFileIcon("Kestrova.Doc", ".kdoc", "C:\\icons\\Shell32.dll,3");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, ".kdoc", ""), "Kestrova.Doc");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Kestrova.Doc\\DefaultIcon", ""),
              "C:\\icons\\Shell32.dll,3");
}

} // namespace
