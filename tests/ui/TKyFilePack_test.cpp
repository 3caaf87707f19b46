/*
 * Installs small packages, built in memory, into a temporary program folder with its own registry,
 * and compares that folder and registry before and after. An install reads the header, checks
 * names, version and settings, asks for confirmation, and only then puts files in place and
 * registers them; the tests hold it to that order. A refused package must never reach the
 * question, which the double shows by an empty list, and a cancelled one must leave nothing
 * behind. Installs that report their outcome in a message box need AnswerMessageBoxes first.
 */
#include "ui/TKyFilePack.h"

#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KySubjectArea.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "server/ServerGlobals.h"
#include "tests/support/PluginPackage.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/UserProgram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that line ends and zero bytes survive. A file that can't be opened gives
// an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The answer the test chooses, and what the installer asked.
class ConfirmationDouble : public IKyPackConfirmation {
public:
    // Keeps a copy, so a test can look at the question after the install has returned. An empty
    // list means that the installer stopped before asking.
    bool ConfirmPackage(const KyPackContents& contents) override {
        asked.push_back(contents);
        return answer;
    }
    // Yes unless a test sets it to false to play a person who cancels.
    bool answer = true;
    std::vector<KyPackContents> asked;
};

class TKyFilePackTest : public ::testing::Test {
protected:
    // The question's text as the shipped English texts make it.
    std::string EnglishQuestion(const KyPackContents& contents) const {
        // ProgramDir is saved first and put back last, so that loading the shipped texts can't
        // leave the rest of the test working in another program folder.
        const std::string program = ProgramDir;
        LoadShippedLanguage("English");
        const std::string text = PackConfirmationText(contents);
        UnloadLanguage();
        ProgramDir = program;
        return text;
    }
    void SetUp() override {
        SetUpUserProgram(folder);
        // The shared folder is found through this value, so it must point into the temporary
        // folder before anything is installed.
        RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                       "CommonFilesDir", folder.WinPath("common"));
        folder.MakeDir("common/Ombrelux Shared");
        // Some tests read the last message or the number of messages, so those of earlier tests
        // must be gone.
        ClearRecordedMessages();
    }

    std::string SharedPath(const std::string& name = "") const {
        return folder.Path("common/Ombrelux Shared" + (name.empty() ? "" : "/" + name));
    }
    // Every entry of the shared folder with its bytes (a link as its target's name).
    std::map<std::string, std::string> SharedFolder() const {
        // A link is noted by its target and not read through, so a link replaced by a file shows
        // as a difference. Directories count as entries too, which is how a staging folder left
        // behind would be noticed.
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::directory_iterator(SharedPath())) {
            const std::string name = entry.path().filename().string();
            entries[name] = entry.is_symlink() ? "link to " + fs::read_symlink(entry).string()
                                               : ReadBytes(entry.path().string());
        }
        return entries;
    }
    // The test registry is kept in files, so comparing two of these maps shows any value file
    // added, removed or changed. Directories alone are not noted.
    std::map<std::string, std::string> Registry() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder.RegistryDir()))
            if (entry.is_regular_file())
                files[entry.path().string()] = ReadBytes(entry.path().string());
        return files;
    }
    // Each call overwrites the same file, so only the latest package exists at a time.
    std::string WritePackage(const std::vector<Packed>& files) const {
        folder.WriteFile("in/test.qkyp", BuildPackage(files));
        return folder.WinPath("in\\test.qkyp");
    }
    // Each call uses a new installer, so no header is carried over from the call before. The
    // confirmation double and the types are shared by all installs of a test, so a loop that
    // counts questions has to clear the list itself.
    bool Install(const std::vector<Packed>& files, KySubjectArea* area = nullptr) {
        TKyFilePack pack(confirmation);
        return pack.Install(WritePackage(files), types, area);
    }
    // Joins the lines in their stored order, so one comparison checks both content and order:
    // lines A and B give "A;B;", a list with no lines gives an empty string.
    static std::string DataSourcesLines(HKEY hive) {
        TStringList list;
        RegReadList(hive, ProgramKey() + "\\DataSources", list);
        std::string text;
        for (int i = 0; i < list.Count(); ++i)
            text += list.Strings(i) + ";";
        return text;
    }

    TempProgramFolder folder;
    ConfirmationDouble confirmation;
    KyDataSources types;
};

TEST_F(TKyFilePackTest, ExtractsEveryFileWithExactlyItsBytes) {
    // The sizes differ on purpose: the second file's bytes start 3 after the first's, and a wrong
    // offset or length would mix the two contents.
    folder.WriteFile("in/two.qkyp", BuildPackage({{"three.bin", "abc"}, {"five.bin", "VWXYZ"}}));
    TKyFilePack pack(confirmation);
    ASSERT_TRUE(pack.ReadHeader(folder.WinPath("in\\two.qkyp")));
    EXPECT_EQ(pack.FileNames.Text(), "three.bin\r\nfive.bin\r\n");
    EXPECT_EQ(pack.FileSizes.Text(), "3\r\n5\r\n");
    EXPECT_EQ(pack.Remark.Text(), "made\r\n");
    folder.MakeDir("out");
    // Works on the package that ReadHeader accepted just before; after a refused header it must
    // fail, as the next test checks.
    ASSERT_TRUE(pack.ExtractFiles(folder.WinPath("out")));
    EXPECT_EQ(folder.ReadFile("out/three.bin"), "abc");
    EXPECT_EQ(folder.ReadFile("out/five.bin"), "VWXYZ");
}

TEST_F(TKyFilePackTest, RefusesHeadersThatDoNotFitTheFile) {
    // The installer tells its outcome in plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    const std::string good = BuildPackage({{"a.bin", "abc"}, {"b.bin", "de"}});
    // The header length is the package's first four bytes, low byte first. The package is passed
    // by value, so the good one stays as it is for the other cases.
    auto withLength = [](std::string package, uint32_t length) {
        PutLE32(reinterpret_cast<uint8_t*>(package.data()), length);
        return package;
    };
    // Two sizes, three names: the names text gains a line, H grows by its length.
    std::string moreNames = BuildPackage({{"a.bin", "abc"}, {"b.bin", "de"}});
    // The names follow the 4-byte length and three 4-byte numbers, two sizes and the closing 0, so
    // they start at byte 16.
    const size_t namesAt = 4 + 3 * 4;
    moreNames.insert(namesAt, "c.bin\r\n");
    // Without the 7 bytes added to the length, the header would end in the wrong place and the
    // package could be refused for that and not for its extra name.
    moreNames = withLength(moreNames, GetLE32(reinterpret_cast<const uint8_t*>(good.data())) + 7);
    // Each case breaks one property of a package that is otherwise good. 0x80000000 is negative as
    // a signed number, so a test only against the file's size would let it through. A length equal
    // to the file's size leaves no room for the contents, and dropping the last byte makes them
    // one short.
    const struct {
        const char* name;
        std::string package;
    } cases[] = {
        {"two sizes with three names", moreNames},
        {"length below the fixed part", withLength(good, 8)},
        {"negative length", withLength(good, 0x80000000u)},
        {"length at the file's end", withLength(good, static_cast<uint32_t>(good.size()))},
        {"no closing 0 inside the header", withLength(good, 10)},
        {"names text running past the header", withLength(good, 4 + 3 * 4 + 3)},
        {"contents shorter than their sizes", good.substr(0, good.size() - 1)},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        folder.WriteFile("in/bad.qkyp", c.package);
        TKyFilePack pack(confirmation);
        // A refused header must leave no names, sizes or path in the object, or ExtractFiles,
        // called next on the same object, would have something to work with.
        EXPECT_FALSE(pack.ReadHeader(folder.WinPath("in\\bad.qkyp"))) << c.name;
        EXPECT_EQ(pack.FileNames.Count() + pack.FileSizes.Count(), 0) << c.name;
        EXPECT_TRUE(pack.PackageFile.empty()) << c.name;
        EXPECT_FALSE(pack.ExtractFiles(SharedPath())) << c.name;
        EXPECT_FALSE(pack.Install(folder.WinPath("in\\bad.qkyp"), types, nullptr)) << c.name;
        EXPECT_TRUE(SharedFolder().empty()) << c.name;
    }
    EXPECT_TRUE(confirmation.asked.empty());
}

TEST_F(TKyFilePackTest, RefusesNamesThatLeaveTheSharedFolder) {
    // The installer tells its outcome in plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    // These settings are valid, so only the name of the second file can cause the refusal.
    const std::string ini = PackIni("4.0", {IniList("Converters", {"KyX,0,.x|X files"})});
    // A packed file must have a plain name. Even sub/x, which would stay inside the shared folder,
    // is refused.
    for (const char* name : {"..\\x", "C:\\x", "/abs", "..", "sub/x", "a:b", ""}) {
        EXPECT_FALSE(Install({{"kypack.ini", ini}, {name, "bad"}})) << name;
        EXPECT_TRUE(SharedFolder().empty()) << name;
        EXPECT_FALSE(fs::exists(folder.Path("x"))) << name;
    }
    EXPECT_TRUE(confirmation.asked.empty());
}

TEST_F(TKyFilePackTest, RefusesALinkStandingAtATarget) {
    // The installer tells its outcome in plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    folder.WriteFile("outside.txt", "keep");
    // Writing to a.dll through this link would change outside.txt, which lies outside the shared
    // folder.
    fs::create_symlink(folder.Path("outside.txt"), SharedPath("a.dll"));
    // Taken after the link is made, so the comparison also fails if the installer removes the link
    // or puts a file in its place.
    const auto before = SharedFolder();
    const std::string ini = PackIni("4.0", {IniList("Converters", {"KyX,0,.x|X files"})});
    EXPECT_FALSE(Install({{"kypack.ini", ini}, {"a.dll", "new"}}));
    EXPECT_EQ(SharedFolder(), before);
    EXPECT_EQ(folder.ReadFile("outside.txt"), "keep");
    EXPECT_TRUE(confirmation.asked.empty());
}

TEST_F(TKyFilePackTest, RefusesBadSettingsBeforeAskingOrRegistering) {
    // The installer tells its outcome in plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    // Extensions and class names become keys under HKEY_CLASSES_ROOT, so one with a backslash
    // could write into the entry of another class. Object paths are libraries to be loaded, and a
    // .. part, a leading backslash or a drive would lead out of the shared folder.
    const struct {
        const char* name;
        std::string section;
    } cases[] = {
        {"extension with a blank", IniList("NewFileTypes", {"KyX.Doc,0,.x y|x.ico"})},
        {"extension naming a class path",
         IniList("NewFileTypes",
                 {"KyX.Doc,0,CLSID\\{00000000-0000-0000-0000-000000000001}|x.ico"})},
        {"extension without its dot", IniList("NewFileTypes", {"KyX.Doc,0,xyz|x.ico"})},
        {"extension too long", IniList("NewFileTypes", {"KyX.Doc,0,.abcdefghijklmnopq|x.ico"})},
        {"class name with a backslash", IniList("NewFileTypes", {"CLSID\\x,0,.kyx|x.ico"})},
        {"object with a .. part", IniList("Objects", {"sub\\..\\..\\evil.so"})},
        {"object with a .. part after a slash", IniList("Objects", {"sub/../x.so"})},
        {"absolute object", IniList("Objects", {"\\usr\\lib\\x.so"})},
        {"object with a drive", IniList("Objects", {"D:x.so"})},
    };
    // Old and new packages are registered differently, so each bad setting is tried with a version
    // of either kind.
    for (const char* version : {"4.0", "4.5"}) {
        for (const auto& c : cases) {
            // Taken anew for each case, so a difference points to the case that made it.
            const auto registry = Registry();
            EXPECT_FALSE(Install({{"kypack.ini", PackIni(version, {c.section})}, {"x.ico", "i"}}))
                << c.name << " " << version;
            EXPECT_EQ(Registry(), registry) << c.name << " " << version;
            EXPECT_TRUE(SharedFolder().empty()) << c.name << " " << version;
        }
    }
    EXPECT_TRUE(confirmation.asked.empty());
    // A settings file that doesn't exist has no bad setting, and the answer for that is an empty
    // string.
    EXPECT_EQ(FindBadPackSetting(folder.WinPath("nothing.ini")), "");
}

TEST_F(TKyFilePackTest, RefusesVersionsBelowFourAndReadsVersionsAsText) {
    // The refusals are plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    // Versions are compared as text: "10.0" is below "4.0" because 1 sorts before 4, and an empty
    // version sorts before everything.
    for (const char* version : {"3.9", "", "10.0"}) {
        ClearRecordedMessages();
        EXPECT_FALSE(Install({{"kypack.ini", PackIni(version, {})}})) << version;
        EXPECT_TRUE(SharedFolder().empty()) << version;
        ASSERT_FALSE(RecordedMessages().empty()) << version;
        // The message ends its search text with two blanks and the version; for the empty version
        // only the two blanks are looked for.
        EXPECT_NE(RecordedMessages().back().Text.find(std::string("  ") + version),
                  std::string::npos)
            << version;
    }
    EXPECT_FALSE(Install({{"other.ini", "[DataSources]\r\nVersion=4.5\r\n"}}))
        << "a package without kypack.ini";
    EXPECT_TRUE(confirmation.asked.empty());
}

TEST_F(TKyFilePackTest, OldPackagesMoveAnIdenticalConverterLineToTheEnd) {
    // The installer tells its outcome in plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    // The first and last lines differ only in the extension, so the test shows that the whole line
    // has to match before it is moved.
    TStringList stored;
    for (const char* line : {"KyFoo,1,.foo", "KyBar,0,.bar", "KyFoo,1,.foo2"})
        stored.Add(line);
    RegWriteList(AppRootKey, ProgramKey() + "\\DataSources", stored);
    // As text "4.10" sorts before "4.5", so it must be handled like 4.0. This second round also
    // installs over the first one's result.
    for (const char* version : {"4.0", "4.10"}) {
        const std::string ini =
            PackIni(version, {IniList("Converters", {"KyFoo,1,.foo|Foo files"})});
        ASSERT_TRUE(Install({{"kypack.ini", ini}, {"foo.dll", "lib"}})) << version;
        // The part after the | is a description and is not stored, so KyFoo,1,.foo equals the
        // first stored line. That line is taken out and added at the end. In the second round it
        // is already last, and the list stays the same without a duplicate.
        EXPECT_EQ(DataSourcesLines(AppRootKey), "KyBar,0,.bar;KyFoo,1,.foo2;KyFoo,1,.foo;")
            << version;
        EXPECT_EQ(DataSourcesLines(HKEY_LOCAL_MACHINE), DataSourcesLines(AppRootKey)) << version;
        // Checked with ASSERT because the next line reads the first element; the list is cleared
        // at the end of the round so that 1 holds again.
        ASSERT_EQ(confirmation.asked.size(), 1u) << version;
        EXPECT_EQ(confirmation.asked[0].Descriptions, "Foo files\n") << version;
        confirmation.asked.clear();
    }
    EXPECT_EQ(SharedFolder().size(), 2u) << "kypack.ini and foo.dll, no staging folder";
    EXPECT_EQ(folder.ReadFile("common/Ombrelux Shared/foo.dll"), "lib");
}

TEST_F(TKyFilePackTest, CancelLeavesTheSharedFolderAndTheRegistryAsTheyWere) {
    // A file of the same name already stands in the shared folder, so the question must mark a.dll
    // as replacing one and b.txt as new.
    folder.WriteFile("common/Ombrelux Shared/a.dll", "old");
    const auto shared = SharedFolder();
    const auto registry = Registry();
    confirmation.answer = false;
    // The settings use each kind of registration, a converter, an object, a file type and a data
    // source, so an unchanged registry speaks for all of them.
    const std::string ini =
        PackIni("4.5",
                {IniList("Converters", {"KyA,0,.a"}), IniList("Objects", {"a.dll"}),
                 IniList("NewFileTypes", {"KyA.Doc,0,.a|a.ico"})},
                {"KyA,0,.a"});
    EXPECT_FALSE(Install({{"kypack.ini", ini}, {"a.dll", "new"}, {"b.txt", "b"}}));
    EXPECT_EQ(SharedFolder(), shared);
    EXPECT_EQ(Registry(), registry);
    ASSERT_EQ(confirmation.asked.size(), 1u);
    const KyPackContents& asked = confirmation.asked[0];
    EXPECT_EQ(asked.Descriptions, "KyA,0,.a\n") << "a line without | is its own description";
    EXPECT_EQ(asked.Objects, std::vector<std::string>{"a.dll"});
    // The files are listed in package order: kypack.ini is 0, a.dll is 1 and b.txt is 2.
    ASSERT_EQ(asked.Files.size(), 3u);
    EXPECT_EQ(asked.Files[1].Name, "a.dll");
    EXPECT_TRUE(asked.Files[1].Replaces);
    EXPECT_FALSE(asked.Files[2].Replaces);
    // The types in memory must be untouched too, not only the folder and the registry.
    EXPECT_EQ(types.Count(), 0);
}

TEST_F(TKyFilePackTest, NewPackagesRegisterTheirLibraryTypesFileTypesAndSubjectArea) {
    // The installer tells its outcome in plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    // An empty definition to begin with, so that the text brought by the package can be told from
    // it.
    folder.WriteFile("program/SubjectAreas/Docs.ini", "[Recs]\r\nCount=0\r\n");
    KySubjectArea area("Docs");
    // A real library is needed, because installing it loads it and calls its registration; the
    // KyTestArchive entry checked below comes from that call.
    const std::string library = ReadBytes(KESTRO_TEST_SERVER);
    // The two icons cover both forms: a bare name is completed with the shared folder's path, a
    // full path is stored as it is.
    const std::string ini = PackIni("4.5",
                                    {IniList("Converters", {"KyPack,0,.kpk|Pack files"}),
                                     IniList("Objects", {"KyPackServer.so"}),
                                     IniList("NewFileTypes", {"KyPack.Document,0,.kpk|kpk.ico",
                                                              "KyPack.Other,0,.kpo|C:\\i.ico"})},
                                    {"KyPack,0,.kpk"});
    const std::string areaText = "[Recs]\r\nCount=1\r\nData0=1,Title,0,TITLE\r\n";
    ASSERT_TRUE(Install({{"kypack.ini", ini},
                         {"KyPackServer.so", library},
                         {"kpk.ico", "icon"},
                         {"Docs.ini", areaText}},
                        &area));
    EXPECT_NE(types.FindConfig("KyPack"), nullptr);
    EXPECT_FALSE(RegReadString(HKEY_CLASSES_ROOT, "KyTestArchive\\CLSID", "").empty());
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, ".kpk", ""), "KyPack.Document");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "KyPack.Document\\DefaultIcon", ""),
              folder.WinPath("common") + "\\Ombrelux Shared\\kpk.ico");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "KyPack.Other\\DefaultIcon", ""), "C:\\i.ico");
    EXPECT_EQ(folder.ReadFile("program/SubjectAreas/Docs.ini"), areaText);
    EXPECT_EQ(area.IniPath, ProgramDir + "\\SubjectAreas\\Docs.ini") << "loaded again";
    const auto shared = SharedFolder();
    EXPECT_EQ(shared.count("Docs.ini"), 0u) << "the definition file goes to its subject area";
    EXPECT_EQ(shared.size(), 3u);
    // The package holds four files but the list has three; the definition file is named
    // separately, in SubjectAreaFile.
    EXPECT_EQ(confirmation.asked.at(0).Files.size(), 3u);
    // The question named the definition the package replaces.
    const KyPackContents& asked = confirmation.asked.at(0);
    EXPECT_EQ(asked.SubjectAreaFile, "Docs.ini");
    EXPECT_EQ(asked.SubjectArea, "Docs");
    const std::string question = EnglishQuestion(asked);
    EXPECT_NE(question.find("Docs.ini replaces the definition of the subject area Docs: the "
                            "fields and the dictionary of every search zone will change."),
              std::string::npos)
        << question;
}

// A package that brings no definition of the current subject area, or one of an old version
// that never puts it in place, says nothing of it.
TEST_F(TKyFilePackTest, TheQuestionNamesTheSubjectAreaOnlyWhenThePackageReplacesIt) {
    folder.WriteFile("program/SubjectAreas/Docs.ini", "[Recs]\r\nCount=0\r\n");
    KySubjectArea area("Docs");
    // The question is all that matters here. Answering no leaves the program as it was, so each
    // case starts from the same state.
    confirmation.answer = false;
    struct Case {
        const char* name;
        const char* version;
        const char* packedName;
        bool named;
    };
    // The sentence needs both conditions: a new version and a file named after the current area.
    // The other two cases each lack one of them.
    const Case cases[] = {
        {"the current area's definition", "4.5", "Docs.ini", true},
        {"another area's", "4.5", "Other.ini", false},
        {"an old package's", "4.0", "Docs.ini", false},
    };
    for (const Case& c : cases) {
        confirmation.asked.clear();
        const std::string ini =
            PackIni(c.version, {IniList("Converters", {"KyA,0,.a|A files"})}, {"KyA,0,.a"});
        EXPECT_FALSE(Install({{"kypack.ini", ini}, {c.packedName, "[Recs]\r\nCount=0\r\n"}}, &area))
            << c.name;
        ASSERT_EQ(confirmation.asked.size(), 1u) << c.name;
        const std::string question = EnglishQuestion(confirmation.asked[0]);
        EXPECT_EQ(question.find("subject area") != std::string::npos, c.named)
            << c.name << ": " << question;
    }
}

// Searches read the subject area under the query lock, as the server's commands do; the
// installer replaces and reloads it under the same lock, so each reads a whole area.
TEST_F(TKyFilePackTest, ReplacesTheSubjectAreaWhileSearchesRun) {
    // The installer tells its outcome in plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    const std::string oldText = "[Recs]\r\nCount=1\r\nData0=1,Old,0,OLD\r\n";
    const std::string newText = "[Recs]\r\nCount=2\r\nData0=1,New,0,NEW\r\nData1=2,B,0,B\r\n";
    folder.WriteFile("program/SubjectAreas/Docs.ini", oldText);
    KySubjectArea area("Docs");
    // Loaded before the thread starts, since the thread expects Recs to be set from its first
    // pass.
    area.Load();
    std::atomic<bool> done{false};
    // A plain int is enough: only the thread changes it, and it is read after join.
    int searches = 0;
    std::thread search([&] {
        while (!done) {
            // The lock covers the file and Recs together, so a pass can't see the new file with
            // the area half reloaded. It is released at the end of each pass, which lets the
            // installer in between two passes.
            std::lock_guard<TCriticalSection> guard(QueryLock);
            const std::string text = folder.ReadFile("program/SubjectAreas/Docs.ini");
            EXPECT_TRUE(text == oldText || text == newText);
            EXPECT_NE(area.Recs, nullptr);
            ++searches;
        }
    });
    const std::string ini = PackIni("4.5", {IniList("Converters", {"KyA,0,.a"})}, {"KyA,0,.a"});
    // The result is kept and checked only after join. Leaving the test early with the thread still
    // running would end the whole program, because a std::thread must be joined before it is
    // destroyed.
    const bool installed = Install({{"kypack.ini", ini}, {"Docs.ini", newText}}, &area);
    done = true;
    search.join();
    EXPECT_TRUE(installed);
    EXPECT_EQ(folder.ReadFile("program/SubjectAreas/Docs.ini"), newText);
    EXPECT_GE(searches, 1);
}

TEST_F(TKyFilePackTest, RegistersASingleLibraryWithoutAnyHeader) {
    // The refusals are plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    TKyFilePack pack(confirmation);
    // The upper-case ending here and the mixed case below check that a library is recognised
    // whatever the case of its extension.
    folder.WriteFile("in/server.SO", ReadBytes(KESTRO_TEST_SERVER));
    EXPECT_TRUE(pack.Install(folder.WinPath("in\\server.SO"), types, nullptr));
    EXPECT_FALSE(RegReadString(HKEY_CLASSES_ROOT, "KyTestArchive\\CLSID", "").empty());

    folder.WriteFile("in/windows.Dll", "MZ, a Windows library: no ELF header");
    ClearRecordedMessages();
    EXPECT_FALSE(pack.Install(folder.WinPath("in\\windows.Dll"), types, nullptr));
    EXPECT_GE(RecordedMessages().size(), 2u) << "the loader's text, then the failure";

    // This library loads but has no registration function, so it gets past the loader and fails
    // one step later than the one above.
    folder.WriteFile("in/none.dll", ReadBytes(KESTRO_TEST_NO_EXPORTS));
    ClearRecordedMessages();
    EXPECT_FALSE(pack.RegisterServerDll(folder.WinPath("in\\none.dll")));
    ASSERT_FALSE(RecordedMessages().empty());
    EXPECT_EQ(RecordedMessages().back().Text,
              "Can't find DLLRegisterServer proc in " + folder.WinPath("in\\none.dll"));
    // A single library is registered without the question that a package brings.
    EXPECT_TRUE(confirmation.asked.empty());
}

TEST(TKyFilePackNames, SafeNamesAndSharedPaths) {
    // The two checks differ for subfolders: a packed file needs a plain name, a shared path may
    // have folders in it. Both refuse any part that is exactly .., even in a/../x, which would end
    // inside the folder, but accept ..x, which is an ordinary name.
    const struct {
        const char* name;
        bool file, shared;
    } cases[] = {
        {"conv.dll", true, true}, {"sub\\conv.dll", false, true},
        {"..\\x", false, false},  {"a\\..\\..\\x", false, false},
        {"a/../x", false, false}, {"C:\\x", false, false},
        {"C:x", false, false},    {"/abs", false, false},
        {"\\abs", false, false},  {"..", false, false},
        {"", false, false},       {"..x", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafePackFileName(c.name), c.file) << c.name;
        EXPECT_EQ(IsSafeSharedPath(c.name), c.shared) << c.name;
    }
}

} // namespace
