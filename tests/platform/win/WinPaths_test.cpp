/*
 * Checks how Windows paths in code page 1251 and Linux paths in UTF-8 are turned into each other.
 * Full path names are resolved by text against the current folder; drives go through a table read
 * from the registry key SYSTEM\Drives, and network shares through a mounts file. Most cases are
 * tables passed to ExpectMappings, which checks the result, the error code and that a refusal
 * leaves the output alone. Two tests fork, to see whether a drive table already in use follows
 * another process's write or, once frozen, keeps its contents.
 */
#include "platform/win/WinPaths.h"

#include "platform/win/WinRegistry.h"
#include "tests/support/TempProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Written as bytes, so the tests do not depend on the encoding of the source. One letter takes one
// byte in 1251 and two in UTF-8: 5 bytes here against 10 in the next constant.
const std::string kReportAnsi = "\xCE\xF2\xF7\xB8\xF2"; // a Cyrillic name, in 1251
const std::string kReportUtf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";
const std::string kFolderAnsi = "\xCF\xE0\xEF\xEA\xE0"; // another one
const std::string kFolderUtf8 = "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";

// Works in a folder for the length of a test.
class WorkingFolder {
public:
    // The old folder is saved before the change, since the initializer runs ahead of the body. The
    // current folder belongs to the whole process, so a test that left it changed would disturb
    // the next one.
    explicit WorkingFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        // With an error code the call does not throw, which a destructor must not do.
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path saved_;
};

// One path and its expected counterpart. A refused case needs an empty target and the error it
// should give; a mapped case keeps ERROR_SUCCESS.
struct MappingCase {
    const char* name;
    std::string from;
    std::string to; // empty: refused
    DWORD error = ERROR_SUCCESS;
};

// Runs one mapping function over a table. Both directions share it because they have the same
// signature.
void ExpectMappings(bool (*map)(const std::string&, std::string&),
                    const std::vector<MappingCase>& cases) {
    for (const auto& c : cases) {
        // A marker that no case expects as a result: a refused mapping has to leave it in place.
        std::string out = "unchanged";
        // Cleared for each case, so a code left by the previous refusal cannot pass for this one.
        SetLastError(ERROR_SUCCESS);
        const bool mapped = map(c.from, out);
        EXPECT_EQ(mapped, !c.to.empty()) << c.name;
        EXPECT_EQ(out, c.to.empty() ? "unchanged" : c.to) << c.name;
        // After a success the last error is not looked at, so a mapping may leave any code there.
        EXPECT_EQ(mapped ? ERROR_SUCCESS : GetLastError(), c.error) << c.name;
    }
}

void ExpectWinToLinux(const std::vector<MappingCase>& cases) {
    ExpectMappings(WinPathToLinux, cases);
}

void ExpectLinuxToWin(const std::vector<MappingCase>& cases) {
    ExpectMappings(LinuxPathToWin, cases);
}

TEST(WinPaths, FullPathNames) {
    TempProgramFolder tmp;
    const WorkingFolder working(tmp.Root());
    const std::string cur = tmp.WinPath();
    // The current folder without its last name, as the expected result of "..": C:\tmp\x gives
    // C:\tmp.
    const std::string parent = cur.substr(0, cur.rfind('\\'));
    ASSERT_EQ(GetCurrentDirectoryA(), cur);
    struct Case {
        const char* name;
        std::string path, full;
    };
    // Resolution works on the text alone, so these files need not exist. A path with the current
    // drive's letter but no separator, such as c:sub, continues from the current folder, while d:x
    // starts at the root of D. The case far above the root needs the temporary folder to lie no
    // deeper than its number of ".." steps. In a UNC path the server and share act as the root, so
    // ".." stops there.
    const std::vector<Case> cases = {
        {"plain", "C:\\Docs\\a.doc", "C:\\Docs\\a.doc"},
        {"forward slashes", "C:/Docs/a.doc", "C:\\Docs\\a.doc"},
        {"repeated and mixed separators", "C:\\\\Docs//\\a.doc", "C:\\Docs\\a.doc"},
        {"lower-case drive", "c:\\docs\\a.doc", "C:\\docs\\a.doc"},
        {"dot", "C:\\Docs\\.\\a.doc", "C:\\Docs\\a.doc"},
        {"dot dot", "C:\\Docs\\old\\..\\a.doc", "C:\\Docs\\a.doc"},
        {"dot dot above the root", "C:\\..\\..\\a.doc", "C:\\a.doc"},
        {"root", "C:\\", "C:\\"},
        {"back to the root", "C:\\Docs\\..", "C:\\"},
        {"trailing separator kept", "C:\\Docs\\", "C:\\Docs\\"},
        {"trailing separator after dot dot", "C:\\Docs\\old\\..\\", "C:\\Docs\\"},
        {"cyrillic byte for byte", "C:\\" + kFolderAnsi + "\\" + kReportAnsi + ".doc",
         "C:\\" + kFolderAnsi + "\\" + kReportAnsi + ".doc"},
        {"relative", "a.doc", cur + "\\a.doc"},
        {"relative with dot", ".\\sub\\a.doc", cur + "\\sub\\a.doc"},
        {"relative dot dot", "..\\x", parent + "\\x"},
        {"relative far above the root", "..\\..\\..\\..\\..\\..\\..\\..\\x", "C:\\x"},
        {"drive alone", "C:", cur},
        {"drive relative", "c:sub\\a.doc", cur + "\\sub\\a.doc"},
        {"another drive, relative", "d:x", "D:\\x"},
        {"rooted on the current drive", "\\Docs\\a.doc", "C:\\Docs\\a.doc"},
        {"rooted with a forward slash", "/Docs", "C:\\Docs"},
        {"unc", "\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
        {"unc forward slashes", "//srv/share/a", "\\\\srv\\share\\a"},
        {"unc dot dot stays on the share", "\\\\srv\\share\\..\\..\\b", "\\\\srv\\share\\b"},
        {"unc share root", "\\\\srv\\share", "\\\\srv\\share"},
        {"unc share root, trailing separator", "\\\\srv\\share\\", "\\\\srv\\share\\"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFullPathNameA(c.path), c.full) << c.name;
}

TEST(WinPaths, CurrentFolderWithoutAWindowsForm) {
    TempProgramFolder tmp;
    // A Chinese character in UTF-8, which 1251 cannot express, so the folder has no Windows name.
    tmp.MakeDir("\xE4\xB8\xAD");
    const WorkingFolder working(tmp.Path("\xE4\xB8\xAD"));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetCurrentDirectoryA(), "");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    struct Case {
        const char* name;
        std::string path, full; // full empty: no Windows form
    };
    // The first three need the current folder, even the rooted one, which takes its drive from
    // there. The last two name their drive or share themselves and resolve as usual.
    const std::vector<Case> cases = {
        {"relative", "a.doc", ""},
        {"rooted on the current drive", "\\a.doc", ""},
        {"drive alone", "C:", ""},
        {"full path still", "C:\\a\\..\\b", "C:\\b"},
        {"unc still", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFullPathNameA(c.path), c.full) << c.name;
    ExpectWinToLinux({{"relative", "a.doc", "", ERROR_INVALID_NAME}});
}

TEST(WinPaths, DriveCMapsBothWays) {
    TempProgramFolder tmp;
    const WorkingFolder working(tmp.Root());
    const std::vector<MappingCase> roundTrips = {
        {"root", "C:\\", "/"},
        {"plain", "C:\\srv\\docs\\a.doc", "/srv/docs/a.doc"},
        {"cyrillic", "C:\\" + kFolderAnsi + "\\" + kReportAnsi + ".doc",
         "/" + kFolderUtf8 + "/" + kReportUtf8 + ".doc"},
        {"blank and dots in names", "C:\\a b\\c..d", "/a b/c..d"},
    };
    ExpectWinToLinux(roundTrips);
    // The same pairs with both sides swapped, so each must map back to exactly what it came from.
    std::vector<MappingCase> back;
    for (const auto& c : roundTrips)
        back.push_back({c.name, c.to, c.from});
    // These two go one way only. The relative path is completed from the working folder, and
    // /a/./b/../c/ loses its dots and its last slash, so the original text cannot be recovered.
    back.push_back({"relative", "sub/" + kReportUtf8, tmp.WinPath("sub\\" + kReportAnsi)});
    back.push_back({"dots resolved", "/a/./b/../c/", "C:\\a\\c"});
    ExpectLinuxToWin(back);
    // Also one way: the way back would give a full path with a capital drive letter.
    ExpectWinToLinux({
        {"relative", "sub\\a.doc", tmp.Path("sub/a.doc")},
        {"lower-case drive", "c:\\etc\\x", "/etc/x"},
    });
}

TEST(WinPaths, NamesThatCannotCrossAreRefused) {
    TempProgramFolder tmp;
    // Byte 0x98 has no character in 1251, hence no UTF-8 form. The error tells the kinds of
    // refusal apart: a bad name gives ERROR_INVALID_NAME, an unknown drive ERROR_PATH_NOT_FOUND
    // and an incomplete share ERROR_BAD_NETPATH.
    ExpectWinToLinux({
        {"byte with no UTF-8 form", "C:\\a\\x\x98y", "", ERROR_INVALID_NAME},
        {"question mark", "C:\\a\\b?c", "", ERROR_INVALID_NAME},
        {"star in a folder", "C:\\a*\\b", "", ERROR_INVALID_NAME},
        {"colon in a name", "C:\\a\\b:c", "", ERROR_INVALID_NAME},
        {"control character", "C:\\a\\b\x01z", "", ERROR_INVALID_NAME},
        {"empty", "", "", ERROR_INVALID_NAME},
        {"drive not in the table", "Q:\\x", "", ERROR_PATH_NOT_FOUND},
        {"server without a share", "\\\\srv", "", ERROR_BAD_NETPATH},
    });
    // Linux allows a question mark or a backslash in a file name, but the result would be an
    // illegal Windows name or be read as two names.
    ExpectLinuxToWin({
        {"chinese", "/a/\xE4\xB8\xAD.txt", "", ERROR_INVALID_NAME},
        {"broken UTF-8", "/a/\xFFz", "", ERROR_INVALID_NAME},
        {"question mark", "/a/b?c", "", ERROR_INVALID_NAME},
        {"backslash", "/a/b\\c", "", ERROR_INVALID_NAME},
    });
}

TEST(WinPaths, DriveTableFromTheRegistry) {
    TempProgramFolder tmp;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", &key), ERROR_SUCCESS);
    // The size counts the closing zero, as a REG_SZ value is stored with it.
    const auto setText = [&](const std::string& name, const std::string& value) {
        ASSERT_EQ(RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS)
            << name;
    };
    setText("D:", tmp.Path("d"));
    setText("e:", tmp.Path("d/deeper/"));         // lower case, trailing slash
    setText("F", tmp.Root() + "/" + kFolderAnsi); // the registry holds 1251
    setText("G:", "relative/folder");             // not a Linux folder: ignored
    setText("Data", tmp.Root());                  // not a drive: ignored
    // A proper drive name with a value of the wrong type, which must not become a drive.
    const DWORD number = 1;
    ASSERT_EQ(
        RegSetValueExA(key, "H:", REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
        ERROR_SUCCESS);
    RegCloseKey(key);

    ExpectWinToLinux({
        {"file on D", "D:\\a.doc", tmp.Path("d/a.doc")},
        {"root of d", "d:\\", tmp.Path("d")},
        {"E inside D's folder", "E:\\x\\y", tmp.Path("d/deeper/x/y")},
        {"cyrillic folder", "F:\\" + kReportAnsi, tmp.Path(kFolderUtf8 + "/" + kReportUtf8)},
        {"C unchanged", "C:\\etc", "/etc"},
        {"relative folder ignored", "G:\\x", "", ERROR_PATH_NOT_FOUND},
        {"number ignored", "H:\\x", "", ERROR_PATH_NOT_FOUND},
    });
    // The folder of E lies inside that of D, so d/deeper/x fits both and the longer one wins,
    // giving E:\x. For d/deeperX the name "deeper" is only the beginning of a longer name, so the
    // path belongs to D. Paths outside both fall back to C, whose root is the Linux root.
    ExpectLinuxToWin({
        {"file on D", tmp.Path("d/a.doc"), "D:\\a.doc"},
        {"D's folder itself", tmp.Path("d"), "D:\\"},
        {"longest prefix wins", tmp.Path("d/deeper/x"), "E:\\x"},
        {"prefix by whole names", tmp.Path("d/deeperX"), "D:\\deeperX"},
        {"cyrillic folder", tmp.Path(kFolderUtf8 + "/" + kReportUtf8), "F:\\" + kReportAnsi},
        {"elsewhere on C", tmp.Path("other"), tmp.WinPath("other")},
    });
}

// Drive paths in their full form take a shorter way than the others: both agree.
TEST(WinPaths, FullAndOtherDrivePathsMapAlike) {
    TempProgramFolder tmp;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", &key), ERROR_SUCCESS);
    const std::string folder = tmp.Path("d");
    ASSERT_EQ(RegSetValueExA(key, "D:", REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>(folder.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Plain paths like D:\a\b.doc stand beside ones that need work first, such as doubled
    // separators, forward slashes or dots. Both kinds must drop a trailing separator and refuse
    // the same characters: a tab is refused, but byte 0x7F is not a control character here and
    // passes.
    ExpectWinToLinux({
        {"root", "D:\\", folder},
        {"names", "D:\\a\\b.doc", folder + "/a/b.doc"},
        {"lower-case drive", "d:\\a", folder + "/a"},
        {"trailing separator", "D:\\a\\", folder + "/a"},
        {"repeated separator", "D:\\\\a\\\\b", folder + "/a/b"},
        {"forward slash", "D:\\a/b", folder + "/a/b"},
        {"dot", "D:\\a\\.\\b", folder + "/a/b"},
        {"dot dot", "D:\\a\\..\\b", folder + "/b"},
        {"three dots are a name", "D:\\...\\x", folder + "/.../x"},
        {"delete character", "D:\\a\x7F", folder + "/a\x7F"},
        {"blank and dots in names", "C:\\a b\\c..d", "/a b/c..d"},
        {"question mark", "D:\\a\\b?c", "", ERROR_INVALID_NAME},
        {"colon in a name", "D:\\a:b", "", ERROR_INVALID_NAME},
        {"tab in a name", "D:\\a\tb", "", ERROR_INVALID_NAME},
        {"drive not in the table", "Q:\\x", "", ERROR_PATH_NOT_FOUND},
    });
}

// The table is kept between paths, and read again once any process writes the hive.
TEST(WinPaths, DriveTableFollowsRegistryWrites) {
    TempProgramFolder tmp;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", &key), ERROR_SUCCESS);
    const auto setText = [key](const std::string& name, const std::string& value) {
        return RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1));
    };
    ASSERT_EQ(setText("D:", tmp.Path("old")), ERROR_SUCCESS);
    // Mapping once before the fork makes this process hold the old table, so the later check shows
    // that it notices the change.
    ExpectWinToLinux({{"first folder", "D:\\x", tmp.Path("old/x")}});

    // The child inherits the open key and writes through it. It leaves by _exit, which skips exit
    // handlers and does not flush output buffers copied from the parent.
    const pid_t child = fork();
    if (child == 0)
        _exit(setText("D:", tmp.Path("new")) == ERROR_SUCCESS &&
                      setText("E:", tmp.Path("e")) == ERROR_SUCCESS
                  ? 0
                  : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectWinToLinux({
        {"another process moved D", "D:\\x", tmp.Path("new/x")},
        {"another process added E", "E:\\y", tmp.Path("e/y")},
    });
    ExpectLinuxToWin({{"back through the new folder", tmp.Path("new/x"), "D:\\x"}});

    // The same must hold for a write by this process: with its value gone, E is an unknown drive
    // again.
    ASSERT_EQ(RegDeleteValueA(key, "E:"), ERROR_SUCCESS);
    ExpectWinToLinux({{"this process removed E", "E:\\y", "", ERROR_PATH_NOT_FOUND}});
    RegCloseKey(key);
}

// A frozen table keeps what it held, whoever writes the hive after; the freeze lasts for the
// process, so it is made in a child.
TEST(WinPaths, AFrozenDriveTableKeepsWhatItHeld) {
    TempProgramFolder tmp;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", &key), ERROR_SUCCESS);
    const auto setD = [key](const std::string& folder) {
        return RegSetValueExA(key, "D:", REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                              static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
    };
    ASSERT_TRUE(setD(tmp.Path("old")));
    const pid_t child = fork();
    if (child == 0) {
        FreezeDriveTable();
        std::string before;
        std::string after;
        // The order matters: map with the old folder, write the new one, map again. A failure at
        // any step stops the chain and makes the child report 1.
        const bool mapped = WinPathToLinux("D:\\x", before) && setD(tmp.Path("new")) &&
                            WinPathToLinux("D:\\x", after);
        _exit(mapped && before == tmp.Path("old/x") && after == before ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // This process never froze its table: it follows the child's write.
    ExpectWinToLinux({{"unfrozen", "D:\\x", tmp.Path("new/x")}});
    RegCloseKey(key);
}

TEST(WinPaths, UncPathsMapThroughTheMountsFile) {
    TempProgramFolder tmp;
    // In the mounts format a blank inside a field is written as \040. The entries cover a source
    // with a trailing slash, an NFS export, a share in Cyrillic capitals, a share-like source on a
    // local file system and a line without the needed fields.
    tmp.WriteFile("mounts", "/dev/sda1 / ext4 rw,relatime 0 0\n"
                            "//srv/docs /mnt/docs cifs rw 0 0\n"
                            "//Files/Public/ /mnt/pub smb3 rw 0 0\n"
                            "host:/export/b /mnt/b nfs rw 0 0\n"
                            "//srv/my\\040share /mnt/my\\040share cifs rw 0 0\n"
                            "//srv/"
                            "\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2\xD0\xAB"
                            " /mnt/reports cifs rw 0 0\n"
                            "//srv/local /mnt/local ext4 rw 0 0\n"
                            "broken line\n");
    setenv("KESTRO_MOUNTS", tmp.Path("mounts").c_str(), 1);
    // The mounts file spells this share in UTF-8 capitals, so a match needs both the change of
    // encoding and case folding beyond ASCII.
    const std::string lowerReports = "\xEE\xF2\xF7\xB8\xF2\xFB"; // the share, in lower case

    // An NFS export host:/export/b answers to \\host\b, the host and the last folder, and not to
    // \\host\export\b. The type decides too: //srv/local looks like a share but is mounted as
    // ext4, so it is refused.
    ExpectWinToLinux({
        {"cifs", "\\\\srv\\docs\\a\\b.doc", "/mnt/docs/a/b.doc"},
        {"names case-blind", "\\\\SRV\\Docs", "/mnt/docs"},
        {"forward slashes", "//srv/docs/a", "/mnt/docs/a"},
        {"dot dot stays on the share", "\\\\srv\\docs\\..\\..\\x", "/mnt/docs/x"},
        {"smb3, source with a trailing slash", "\\\\files\\public\\x", "/mnt/pub/x"},
        {"nfs: host and last folder of the export", "\\\\host\\b\\c.doc", "/mnt/b/c.doc"},
        {"nfs case-blind", "\\\\HOST\\B", "/mnt/b"},
        {"blank in share and mount point", "\\\\srv\\my share\\x", "/mnt/my share/x"},
        {"cyrillic share case-blind", "\\\\srv\\" + lowerReports + "\\" + kReportAnsi,
         "/mnt/reports/" + kReportUtf8},
        {"share not mounted", "\\\\srv\\other\\x", "", ERROR_BAD_NETPATH},
        {"server not mounted", "\\\\nobody\\docs", "", ERROR_BAD_NETPATH},
        {"nfs export path is no share", "\\\\host\\export\\b", "", ERROR_BAD_NETPATH},
        {"not a network file system", "\\\\srv\\local", "", ERROR_BAD_NETPATH},
    });

    const std::vector<MountEntry> mounts = ReadMounts();
    // Eight lines give seven entries: the broken one is dropped, while local file systems are
    // still listed here and are ruled out only when a share is looked up.
    ASSERT_EQ(mounts.size(), 7u);
    EXPECT_EQ(mounts[4].Source, "//srv/my share");
    EXPECT_EQ(mounts[4].MountPoint, "/mnt/my share");
    EXPECT_EQ(mounts[4].FsType, "cifs");

    // A mounts file that cannot be found counts as having no shares mounted.
    setenv("KESTRO_MOUNTS", tmp.Path("missing").c_str(), 1);
    ExpectWinToLinux({{"no mounts file", "\\\\srv\\docs", "", ERROR_BAD_NETPATH}});
    // The environment outlives the test, so the setting is taken back for those that follow.
    unsetenv("KESTRO_MOUNTS");
}

TEST(WinPaths, ForbiddenFileNames) {
    struct Case {
        const char* name;
        std::string fileName;
        bool forbidden;
    };
    // One name is judged, not a path, so separators are forbidden too. Byte 0x98 passes here
    // although WinPathToLinux refuses it, because only the characters Windows forbids count. The
    // last case gives its length, or the text would end at the zero and pass as "a".
    const std::vector<Case> cases = {
        {"plain", "a.doc", false},
        {"cyrillic", kReportAnsi + ".doc", false},
        {"blanks and dots", "a b..c", false},
        {"byte 0x98", "a\x98", false},
        {"delete character", "a\x7F", false},
        {"backslash", "a\\b", true},
        {"slash", "a/b", true},
        {"colon", "a:b", true},
        {"star", "a*b", true},
        {"question mark", "a?b", true},
        {"double quote", "a\"b", true},
        {"less than", "a<b", true},
        {"greater than", "a>b", true},
        {"bar", "a|b", true},
        {"control character", "a\x01", true},
        {"tab", "a\tb", true},
        {"last control character", "a\x1F", true},
        {"nul", std::string("a\0b", 3), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsForbiddenFileName(c.fileName), c.forbidden) << c.name;
}

} // namespace
