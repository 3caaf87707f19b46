/*
 * Runs TIniFile against real files in a temporary folder and compares both what a call returns and
 * the bytes it leaves on disk. The main test is a table whose cases give a starting file, one
 * operation, the expected result and the expected file; small helpers turn reads and writes into
 * operations that return text, so a single loop can check them all alike. The other tests cover
 * damaged and oversized files, refused writes, changes made behind the object's back and writers
 * in several threads. LogCapture collects log lines, so a test can demand silence or an exact
 * number of messages.
 */
#include "platform/vcl/TIniFile.h"

#include "platform/vcl/TStringList.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "tests/support/TempProgramFolder.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace {

// Puts a list into one string so that a single comparison covers its entries, their order and
// their number: b then a gives "b|a", and an empty list gives "".
std::string Joined(const TStringList& list) {
    std::string text;
    for (int i = 0; i < list.Count(); ++i)
        text += (i == 0 ? "" : "|") + list.Strings(i);
    return text;
}

std::string Flag(bool value) {
    return value ? "true" : "false";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using Operation = std::function<std::string(TIniFile&)>;

// The fallback "<default>" is a text no case stores, so a missing key can't be mistaken for an
// empty value. Section and key are captured by copy because the operation runs later, when the
// arguments of this call are gone.
Operation Read(const std::string& section, const std::string& key) {
    return [=](TIniFile& ini) { return ini.ReadString(section, key, "<default>"); };
}
// Here -99 plays the part of "<default>": it appears in no starting file, so getting it back means
// the stored text was not accepted as a number.
Operation ReadInt(const std::string& section, const std::string& key) {
    return [=](TIniFile& ini) { return std::to_string(ini.ReadInteger(section, key, -99)); };
}
Operation Write(const std::string& section, const std::string& key, const std::string& value) {
    return [=](TIniFile& ini) { return Flag(ini.WriteString(section, key, value)); };
}

// The profile's semantics: each case starts from a file (or none), runs one operation and
// checks its result and the file afterwards (nullopt: no file).
TEST(TIniFile, ProfileSemantics) {
    struct Case {
        std::string name;
        std::optional<std::string> before;
        Operation operation;
        std::string result;
        std::optional<std::string> after;
    };
    // The indented key, the semicolon inside a value and the blank at the end of the last line are
    // there on purpose: a write that tidied lines it should leave alone would show up in the file
    // afterwards.
    const std::string twoSections = "; settings\r\n[Main]\r\n  Key = old ; not a comment\r\n"
                                    "other=1\r\n\r\n[Next]\r\nz = 2 \r\n";
    // Repeats both a key and a section in another case, so a case can tell whether the first or a
    // later one is used: k is 1, 2 or 3 depending on which line answers.
    const std::string duplicates = "[s]\r\nk=1\r\nK=2\r\n[S]\r\nk=3\r\nonly=4\r\n";
    const std::string keysFirst = "top=0\r\n[s]\r\nb=1\r\na= \"2\" \r\nB=3\r\n";
    // \xC0\xC1 / \xE0\xE1 are upper and lower "AB" in Cyrillic; \xCA\xEB\xFE\xF7 is a key.
    const std::string cyrillic = "[\xC0\xC1]\r\n\xCA\xEB\xFE\xF7=\xE4\xE0\r\n";
    // The number cases mark the edges of what counts as an integer. 0xFFFFFFFF fills 32 bits and
    // comes back as the signed -1, 0x100000000 needs one bit more and gives the default, and so
    // does 12abc, whose leading digits are not taken on their own.
    const std::vector<Case> cases = {
        {"section and key ignore case", twoSections, Read("MAIN", "kEY"), "old ; not a comment",
         twoSections},
        {"values trimmed", "[s]\r\nk = \t spaced value \t\r\n", Read("s", "k"), "spaced value",
         "[s]\r\nk = \t spaced value \t\r\n"},
        {"double quotes stripped", "[s]\r\nk=\" both \"\r\n", Read("s", "k"), " both ",
         "[s]\r\nk=\" both \"\r\n"},
        {"single quotes stripped", "[s]\r\nk='x'\r\n", Read("s", "k"), "x", "[s]\r\nk='x'\r\n"},
        {"mixed quotes kept", "[s]\r\nk=\"x'\r\n", Read("s", "k"), "\"x'", "[s]\r\nk=\"x'\r\n"},
        {"a lone quote kept", "[s]\r\nk=\"\r\n", Read("s", "k"), "\"", "[s]\r\nk=\"\r\n"},
        {"first duplicate key wins", duplicates, Read("S", "k"), "1", duplicates},
        {"a later duplicate section is not read", duplicates, Read("s", "only"), "<default>",
         duplicates},
        {"keys before any section belong to none", keysFirst, Read("", "top"), "<default>",
         keysFirst},
        {"missing key", twoSections, Read("Main", "absent"), "<default>", twoSections},
        {"missing file reads as empty", std::nullopt, Read("s", "k"), "<default>", std::nullopt},
        {"LF file", "[s]\nk=lf\n", Read("s", "k"), "lf", "[s]\nk=lf\n"},
        {"Cyrillic names across case", cyrillic, Read("\xE0\xE1", "\xEA\xCB\xDE\xD7"), "\xE4\xE0",
         cyrillic},
        {"decimal", "[s]\r\nn= -12 \r\n", ReadInt("s", "n"), "-12", "[s]\r\nn= -12 \r\n"},
        {"hexadecimal", "[s]\r\nn=0x1F\r\n", ReadInt("s", "n"), "31", "[s]\r\nn=0x1F\r\n"},
        {"hexadecimal upper X", "[s]\r\nn=0XfF\r\n", ReadInt("s", "n"), "255", "[s]\r\nn=0XfF\r\n"},
        {"hexadecimal all bits", "[s]\r\nn=0xFFFFFFFF\r\n", ReadInt("s", "n"), "-1",
         "[s]\r\nn=0xFFFFFFFF\r\n"},
        {"quoted number", "[s]\r\nn=\"7\"\r\n", ReadInt("s", "n"), "7", "[s]\r\nn=\"7\"\r\n"},
        {"not a number", "[s]\r\nn=12abc\r\n", ReadInt("s", "n"), "-99", "[s]\r\nn=12abc\r\n"},
        {"no hex digits", "[s]\r\nn=0x\r\n", ReadInt("s", "n"), "-99", "[s]\r\nn=0x\r\n"},
        {"hex beyond 32 bits", "[s]\r\nn=0x100000000\r\n", ReadInt("s", "n"), "-99",
         "[s]\r\nn=0x100000000\r\n"},
        {"bool from a number", "[s]\r\nb=2\r\n",
         [](TIniFile& ini) { return Flag(ini.ReadBool("s", "b", false)); }, "true",
         "[s]\r\nb=2\r\n"},
        {"bool default", "[s]\r\n",
         [](TIniFile& ini) { return Flag(ini.ReadBool("s", "b", true)); }, "true", "[s]\r\n"},
        {"first write makes the file", std::nullopt, Write("s", "k", "v"), "true",
         "[s]\r\nk=v\r\n"},
        {"new section after a blank line", "[a]\r\nx=1", Write("b", "k", "v"), "true",
         "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
        {"several keys in one write", "[s]\r\nb=old\r\n[t]\r\nb=t\r\n",
         [](TIniFile& ini) {
             // "B" matches the existing b, so its value is replaced in place and the old spelling
             // stays, giving b=2. "a" is new and goes after the section's last key. The b in [t]
             // must keep its value.
             return Flag(ini.WriteStrings("s", {{"a", "1"}, {"B", "2"}}));
         },
         "true", "[s]\r\nb=2\r\na=1\r\n[t]\r\nb=t\r\n"},
        {"no second blank line", "[a]\r\nx=1\r\n  \r\n", Write("b", "k", "v"), "true",
         "[a]\r\nx=1\r\n  \r\n[b]\r\nk=v\r\n"},
        {"value replaced, key spelling and every other line kept", twoSections,
         Write("main", "KEY", "new"), "true",
         "; settings\r\n[Main]\r\n  Key =new\r\nother=1\r\n\r\n[Next]\r\nz = 2 \r\n"},
        {"new key after the section's last key", twoSections, Write("MAIN", "added", "v"), "true",
         "; settings\r\n[Main]\r\n  Key = old ; not a comment\r\nother=1\r\nadded=v\r\n\r\n"
         "[Next]\r\nz = 2 \r\n"},
        {"new key in a section without keys", "[a]\r\n; note\r\n", Write("a", "k", "v"), "true",
         "[a]\r\nk=v\r\n; note\r\n"},
        {"write to the first duplicate", duplicates, Write("s", "K", "9"), "true",
         "[s]\r\nk=9\r\nK=2\r\n[S]\r\nk=3\r\nonly=4\r\n"},
        {"LF file written with CR LF", "[s]\nk=1\n", Write("s", "j", "2"), "true",
         "[s]\r\nk=1\r\nj=2\r\n"},
        {"Cyrillic key written across case", cyrillic, Write("\xE0\xE1", "\xEA\xEB\xFE\xF7", "x"),
         "true", "[\xC0\xC1]\r\n\xCA\xEB\xFE\xF7=x\r\n"},
        {"unchanged value, unchanged file", "[s]\r\nk = v\r\n", Write("s", "k", " v"), "true",
         "[s]\r\nk = v\r\n"},
        {"integer and bool", "[s]\r\n",
         [](TIniFile& ini) {
             // The result is true only if all three writes succeed; a failed one would also stop
             // the later ones. Booleans are stored as 1 and 0.
             return Flag(ini.WriteInteger("s", "n", -12) && ini.WriteBool("s", "b", true) &&
                         ini.WriteBool("s", "c", false));
         },
         "true", "[s]\r\nn=-12\r\nb=1\r\nc=0\r\n"},
        {"erase section", twoSections, [](TIniFile& ini) { return Flag(ini.EraseSection("main")); },
         "true", "; settings\r\n[Next]\r\nz = 2 \r\n"},
        {"erase every duplicate section", duplicates,
         [](TIniFile& ini) { return Flag(ini.EraseSection("S")); }, "true", ""},
        {"erase a missing section", twoSections,
         [](TIniFile& ini) { return Flag(ini.EraseSection("absent")); }, "true", twoSections},
        {"delete key, every spelling, this section only",
         "[a]\r\nx=1\r\nX=2\r\ny=3\r\n[b]\r\nx=4\r\n",
         [](TIniFile& ini) { return Flag(ini.DeleteKey("A", "x")); }, "true",
         "[a]\r\ny=3\r\n[b]\r\nx=4\r\n"},
        {"delete in a missing file makes no file", std::nullopt,
         [](TIniFile& ini) { return Flag(ini.DeleteKey("a", "x")); }, "true", std::nullopt},
        {"read section: first spelling, file order", keysFirst,
         [](TIniFile& ini) {
             TStringList keys;
             // The old entry must be gone from the result, which shows that ReadSection empties
             // the list before filling it. B=3 adds nothing, since it repeats b in another case.
             keys.Add("stale");
             ini.ReadSection("S", keys);
             return Joined(keys);
         },
         "b|a", keysFirst},
        {"read section values as reads give them", keysFirst,
         [](TIniFile& ini) {
             TStringList lines;
             // Values arrive as ReadString would give them, so a= "2" becomes a=2 without blank or
             // quotes, and the repeated B=3 is left out.
             ini.ReadSectionValues("s", lines);
             return Joined(lines);
         },
         "b=1|a=2", keysFirst},
        {"read sections, each once", duplicates + "[t]\r\n",
         [](TIniFile& ini) {
             TStringList sections;
             // [s] and [S] count as one section, listed under the first spelling, and [t] is
             // listed although it has no keys.
             ini.ReadSections(sections);
             return Joined(sections);
         },
         "s|t", duplicates + "[t]\r\n"},
        {"exists", twoSections,
         [](TIniFile& ini) {
             // The four answers are strung together in order: z is a key and not a section, and it
             // belongs to Next and not to Main, hence true, false, true, false.
             return Flag(ini.SectionExists("next")) + Flag(ini.SectionExists("z")) +
                    Flag(ini.ValueExists("NEXT", "Z")) + Flag(ini.ValueExists("Main", "z"));
         },
         "truefalsetruefalse", twoSections},
    };
    for (const Case& c : cases) {
        // Folder and log are made anew for each case, so no file or message carries over from the
        // one before.
        TempProgramFolder folder;
        LogCapture log;
        if (c.before)
            folder.WriteFile("a.ini", *c.before);
        TIniFile ini(folder.WinPath("a.ini"));
        EXPECT_EQ(c.operation(ini), c.result) << c.name;
        const bool exists = std::filesystem::exists(folder.Path("a.ini"));
        // Existence is checked apart from content because the two differ: nullopt means no file
        // may appear, while "" means the file must still be there but empty, as after erasing
        // every section.
        EXPECT_EQ(exists, c.after.has_value()) << c.name;
        if (exists && c.after) {
            EXPECT_EQ(folder.ReadFile("a.ini"), *c.after) << c.name;
        }
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.lines.front();
    }
}

TEST(TIniFile, DamagedFileReadsWhatItCanAndLosesNothing) {
    TempProgramFolder folder;
    LogCapture log;
    // The length 12 is needed because the second literal holds a NUL, where a string built without
    // a length would end. Keeping the damaged block in one variable lets the later checks demand
    // it back byte for byte.
    const std::string damaged = std::string("\x89PNG\x1a\x0b\xff\xfe\r\n") +
                                std::string("bad\0line=2\r\n", 12) + "stray text\r\n" +
                                "[broken\r\nhidden=3\r\n";
    folder.WriteFile("a.ini", "[good]\r\nk=1\r\n" + damaged + "[other]\r\nj=2\r\n");
    TIniFile ini(folder.WinPath("a.ini"));

    EXPECT_EQ(ini.ReadString("good", "k", ""), "1");
    EXPECT_EQ(ini.ReadString("other", "j", ""), "2");
    // Keys under a damaged header belong to no section.
    EXPECT_EQ(ini.ReadString("good", "hidden", "none"), "none");
    ASSERT_EQ(log.lines.size(), 1u) << "one line per version of the file";
    for (const char* part : {"a.ini", "4 unreadable", "line 3 (", "line 4 (NUL byte)", "line 5 (",
                             "line 6 (section header without ']')"})
        EXPECT_TRUE(Contains(log.lines[0], part)) << part << " in " << log.lines[0];

    // The new key must land right after k=1, ahead of the damaged lines, which stay where they
    // are.
    ASSERT_TRUE(ini.WriteString("good", "new", "x"));
    EXPECT_EQ(folder.ReadFile("a.ini"),
              "[good]\r\nk=1\r\nnew=x\r\n" + damaged + "[other]\r\nj=2\r\n");
    EXPECT_EQ(ini.ReadString("good", "new", ""), "x");
    EXPECT_EQ(log.lines.size(), 2u) << "the written version is logged once too";

    // Erasing takes the header and the readable keys k and new. The unreadable lines survive, and
    // so does hidden=3, because the broken header keeps it out of the good section.
    ASSERT_TRUE(ini.EraseSection("good"));
    EXPECT_EQ(folder.ReadFile("a.ini"), damaged + "[other]\r\nj=2\r\n");
    EXPECT_EQ(ini.ReadString("other", "j", ""), "2");
}

TEST(TIniFile, FileOverTheCapIsNeverWrittenOver) {
    TempProgramFolder folder;
    LogCapture log;
    folder.WriteFile("huge.ini", "[s]\r\nk=1\r\n");
    // This is 67,108,865 bytes, one more than 64 MiB.
    const auto hugeSize = std::uintmax_t{64} * 1024 * 1024 + 1;
    std::filesystem::resize_file(folder.Path("huge.ini"), hugeSize); // sparse: costs nothing
    // Taken after the resize, so an equal stamp at the end shows that neither the refused write
    // nor the refused erase touched the file.
    const std::string stamp = FileVersionStamp(folder.Path("huge.ini"));
    TIniFile ini(folder.WinPath("huge.ini"));

    // The file does begin with k=1, yet the default comes back: a file that is too large is not
    // read in part. The second read must not log the same complaint again.
    EXPECT_EQ(ini.ReadString("s", "k", "default"), "default");
    EXPECT_EQ(ini.ReadString("s", "k", "default"), "default");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(Contains(log.lines[0], "huge.ini") && Contains(log.lines[0], "larger than"))
        << log.lines[0];

    EXPECT_FALSE(ini.WriteString("s", "k", "2"));
    EXPECT_FALSE(ini.EraseSection("s"));
    EXPECT_EQ(FileVersionStamp(folder.Path("huge.ini")), stamp);
    // One line came from the two reads together and one from each refused change, which makes
    // three.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(Contains(log.lines[1], "not written")) << log.lines[1];
}

TEST(TIniFile, FailedWritesSayWhy) {
    TempProgramFolder folder;
    struct Case {
        std::string name;
        std::string path;
        std::string section, key, value;
    };
    const std::vector<Case> cases = {
        {"missing folder", folder.WinPath("nowhere\\a.ini"), "s", "k", "v"},
        {"drive not in the table", "Q:\\a.ini", "s", "k", "v"},
        {"line break in a value", folder.WinPath("a.ini"), "s", "k", "one\r\ntwo"},
        {"'=' in a key", folder.WinPath("a.ini"), "s", "k=j", "v"},
        {"']' in a section", folder.WinPath("a.ini"), "s]", "k", "v"},
        {"key read as a comment", folder.WinPath("a.ini"), "s", ";k", "v"},
        {"blanks around a key", folder.WinPath("a.ini"), "s", " k", "v"},
    };
    // A log per case lets the test ask for exactly one message, and that message must name the
    // path so that the failure can be traced to its file.
    for (const Case& c : cases) {
        LogCapture log;
        TIniFile ini(c.path);
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.name;
        ASSERT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_TRUE(Contains(log.lines[0], c.path)) << c.name << ": " << log.lines[0];
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path("nowhere")));
    // Five of the cases name this file, so a refused first write must not leave an empty one
    // behind.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("a.ini")));
    // Of several keys written at once, the ones that can be stored are.
    LogCapture log;
    TIniFile ini(folder.WinPath("a.ini"));
    // False here does not mean that nothing was written: k=v is stored, while the key with '=' and
    // the value with a line break are refused, each with its own log line.
    EXPECT_FALSE(ini.WriteStrings("s", {{"k", "v"}, {"k=j", "v"}, {"n", "one\r\ntwo"}}));
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(folder.ReadFile("a.ini"), "[s]\r\nk=v\r\n");
}

TEST(TIniFile, AnotherWritersChangeIsSeenAtTheNextRead) {
    TempProgramFolder folder;
    folder.WriteFile("a.ini", "[s]\r\nk=1\r\n");
    // The same object serves every read below, so anything it remembers from the first one has to
    // be given up when the file changes.
    TIniFile ini(folder.WinPath("a.ini"));
    ASSERT_EQ(ini.ReadString("s", "k", ""), "1");

    folder.WriteFile("a.ini", "[s]\r\nk=rewritten in place\r\n");
    EXPECT_EQ(ini.ReadString("s", "k", ""), "rewritten in place");

    DWORD error = 0;
    // The new value has 18 characters, just like "rewritten in place", so the file keeps its size
    // and a check of the size alone would miss the change.
    ASSERT_TRUE(ReplaceFileContent(folder.Path("a.ini"), "[s]\r\nk=replaced same size\r\n", error));
    EXPECT_EQ(ini.ReadString("s", "k", ""), "replaced same size");

    // With the file gone the read falls back to the default and does not repeat the last value
    // seen.
    std::filesystem::remove(folder.Path("a.ini"));
    EXPECT_EQ(ini.ReadString("s", "k", "gone"), "gone");
}

TEST(TIniFile, WritersInThreadsLoseNoUpdate) {
    TempProgramFolder folder;
    const std::string path = folder.WinPath("a.ini");
    std::vector<std::thread> writers;
    // Each of the four threads has its own TIniFile on the shared path and writes ten keys nobody
    // else uses. t is captured by value because the loop changes it; path may be captured by
    // reference because the threads are joined before it goes away.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&path, t] {
            TIniFile ini(path);
            for (int i = 0; i < 10; ++i)
                ini.WriteInteger("s", "k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (std::thread& writer : writers)
        writer.join();
    TStringList keys;
    TIniFile(path).ReadSection("s", keys);
    // 4 threads times 10 keys. A write based on an outdated copy of the file would drop a key
    // another thread had just added and leave fewer than 40.
    EXPECT_EQ(keys.Count(), 40);
}

} // namespace
