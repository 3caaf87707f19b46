/*
 * Checks the rows the KyFiles source answers when asked for the roots, for the sub-folders of a
 * folder or for its files of given types. A test builds a tree below a temporary root, maps drives
 * and the personal folder through the registry, sends a SELECT command and compares the rows with
 * text put together by the row helpers. The fixture supplies the mount table and a time zone,
 * which must be in place before the sources are made. File times are set in UTC and come back as
 * local time.
 */
#include "DataSources/KyFilesImpl.h"

#include "kernel/KyFlags.h"
#include "kernel/KyIconLocations.h"
#include "kernel/KyKernel.h"
#include "kernel/KyRegistryUtils.h"
#include "tests/support/ListingSelect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The name goes between the quotes as it is, so a name holding a quote would end the string early.
// The type is DIRECTORY, ROOT or a list of extensions that each end in a bar, such as .DOC|.RTF|.
std::string Listing(const std::string& type, const std::string& name,
                    const std::string& fields = "Name,Desc,Type,Data1,Data2") {
    return "SELECT " + fields + " FROM KyFiles.tbDescs WHERE Type=" + type + " AND Name=\"" + name +
           "\"";
}
// Type ROOT with an empty name asks for the top of the tree. Data2 is asked for too, yet the
// answers have no such column, so RootRow leaves it out.
const std::string kRoots =
    "SELECT Desc,Type,Data1,Data2 FROM KyFiles WHERE Type=ROOT AND Name=\"\"";

// Type is DIRECTORY for the personal folder and for drives alike; only the icon tells the kinds of
// root apart.
std::string RootRow(const std::string& desc, int icon) {
    return "Desc=" + desc + ";Type=DIRECTORY;Data1=" + ShellIconLocation(icon);
}
// Folder mode: Desc is the bare name of the sub-folder, and Name repeats the folder as the command
// spelled it.
std::string FolderRow(const std::string& name, const std::string& desc) {
    return "Name=" + name + ";Desc=" + desc + ";Type=DIRECTORY;Data1=" + ShellIconLocation(3);
}
// File mode: Desc is the full Windows path, and both data columns are present but empty, since
// files in the same answer use them for size and date.
std::string FileModeFolderRow(const std::string& name, const std::string& path) {
    return "Name=" + name + ";Desc=" + path + ";Type=DIRECTORY;Data1=;Data2=";
}
// The type is the extension in capitals with its dot, so a.doc gives .DOC, and a name without an
// extension gives a lone dot. The size is in bytes.
std::string FileRow(const std::string& name, const std::string& path, const std::string& type,
                    const std::string& size, const std::string& date) {
    return "Name=" + name + ";Desc=" + path + ";Type=" + type + ";Data1=" + size + ";Data2=" + date;
}

// The letter includes its colon. The ASSERT returns from this helper only: a failed write fails
// the test, but the test body goes on.
void SetDrive(const std::string& letter, const std::string& linuxFolder) {
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", letter, linuxFolder), 1);
}

// Takes the time in UTC. tm counts years from 1900 and months from 0, so 2004 and 1 are stored as
// 104 and 0.
void SetWriteTime(const std::string& path, int year, int month, int day, int hour, int minute,
                  int second) {
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC whatever the local zone, where mktime would shift them by the
    // fixture's three hours. The first entry is the access time, which UTIME_OMIT leaves alone.
    const timespec times[2] = {{0, UTIME_OMIT}, {timegm(&fields), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class KyFilesTest : public ListingTest<KyFilesImpl> {
protected:
    void SetUp() override {
        // An ASSERT inside a called function leaves only that function; the macro makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(ListingTest::SetUp());
        const std::string& r = tmp.Root();
        // Gives each folder a kind of file system: iso9660 for cd, cifs for net, and ext4 for usb
        // as for the root. The folders themselves are made only by the test that needs them.
        tmp.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n"
                                "/dev/sr0 " +
                                    r +
                                    "/cd iso9660 ro 0 0\n"
                                    "//filer/docs " +
                                    r +
                                    "/net cifs rw 0 0\n"
                                    "/dev/loop0 " +
                                    r + "/usb ext4 rw 0 0\n");
        setenv("KESTRO_MOUNTS", tmp.Path("mounts").c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(MakeSources("KyFiles"));
    }
    void SetPersonal(const std::string& winPath) {
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kShellFolders, "Personal", winPath), 1);
    }

private:
    // Three hours east of UTC all year: file times in the rows are local ones.
    const TimeZoneScope zone_{"KST-3"};
};

// The personal folder comes first, then the drives by letter. F: is mapped to a folder that does
// not exist and gets no row, while C: has one without being mapped here. With this mount table
// ext4 gives icon 8, iso9660 gives 11 and cifs 9.
TEST_F(KyFilesTest, RootsAreThePersonalFolderThenTheDrives) {
    for (const char* folder : {"cd", "net", "usb", "Data/My Documents"})
        tmp.MakeDir(folder);
    SetDrive("D:", tmp.Path("cd"));
    SetDrive("E:", tmp.Path("usb"));
    SetDrive("F:", tmp.Path("missing"));
    SetDrive("N:", tmp.Path("net"));
    SetPersonal(tmp.WinPath("Data\\My Documents"));
    const ListingAnswer answer = Both(kRoots);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.flags, 18 | DS_COMPLETE);
    EXPECT_EQ(answer.block, "Desc,Type,Data1");
    EXPECT_EQ(answer.width, 3);
    EXPECT_EQ(answer.rows, (std::vector<std::string>{RootRow("My Documents", 20),
                                                     RootRow("(C:)", 8), RootRow("(D:)", 11),
                                                     RootRow("(E:)", 8), RootRow("(N:)", 9)}));
}

// Listing the roots also fills in a missing Personal value, from XDG_DOCUMENTS_DIR or else as
// Documents below home, and the first row shows the last part of that path. $HOME/My Papers/Work
// is shown as Work; /srv/papers lies outside home and is stored as C:\srv\papers.
TEST_F(KyFilesTest, PersonalFolderDefaultsToTheXdgDocumentsFolder) {
    struct Case {
        const char* name;
        std::string userDirs; // empty: no user-dirs.dirs
        std::string preset;   // the registry's value before; empty: none
        std::string value;    // the registry's value after
        std::string desc;
        bool logged;
    };
    // Quotes in a name end differently by origin: a default with quotes is neither stored nor
    // logged, while a registry value with quotes is kept and logged. In both cases the personal
    // row stays, with an empty Desc.
    const std::vector<Case> cases = {
        {"no user folders file", "", "", tmp.WinPath("Documents"), "Documents", false},
        {"a folder below home",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
         "  XDG_DOCUMENTS_DIR=\"$HOME/My Papers/Work\"\n",
         "", tmp.WinPath("My Papers\\Work"), "Work", false},
        {"an escaped character", "XDG_DOCUMENTS_DIR=\"$HOME/Cost \\$5\"\n", "",
         tmp.WinPath("Cost $5"), "Cost $5", false},
        {"an absolute folder", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "", "C:\\srv\\papers",
         "papers", false},
        {"a file without the entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "",
         tmp.WinPath("Documents"), "Documents", false},
        {"a folder with no Windows form", "XDG_DOCUMENTS_DIR=\"$HOME/say \\\"hi\\\"\"\n", "", "",
         "", false},
        {"the registry's value wins", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "D:\\Shared\\Office",
         "D:\\Shared\\Office", "Office", false},
        {"a registry name no command could carry", "", "D:\\Shared\\Say \"hi\"",
         "D:\\Shared\\Say \"hi\"", "", true},
    };
    for (const auto& c : cases) {
        // An empty preset is written and then deleted, because the listing of the case before may
        // have stored a default, which would win over this case's user-dirs.dirs.
        RegWriteString(HKEY_CURRENT_USER, kShellFolders, "Personal", c.preset);
        if (c.preset.empty()) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_ALL_ACCESS, &key),
                      ERROR_SUCCESS);
            RegDeleteValueA(key, "Personal");
            RegCloseKey(key);
        }
        // Does nothing when the file is not there. A file left by the case before would otherwise
        // supply its folder here.
        fs::remove(tmp.Path("config/user-dirs.dirs"));
        if (!c.userDirs.empty())
            tmp.WriteFile("config/user-dirs.dirs", c.userDirs);
        LogCapture log;
        const ListingAnswer answer = Both(kRoots);
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kShellFolders, "Personal"), c.value) << c.name;
        ASSERT_FALSE(answer.rows.empty()) << c.name;
        EXPECT_EQ(answer.rows[0], RootRow(c.desc, 20)) << c.name;
        EXPECT_EQ(log.Count("The personal folder is not offered"), c.logged ? 1u : 0u) << c.name;
    }
}

// Folder mode lists sub-folders only, so a.txt is left out; file mode lists the files of the given
// types together with the sub-folders. Names that begin with a dot appear in neither.
TEST_F(KyFilesTest, FolderModeAndFileMode) {
    tmp.WriteFile("tree/a.txt", "x");
    tmp.MakeDir("tree/.git");
    tmp.WriteFile("tree/Docs/a.doc", "hello");
    tmp.WriteFile("tree/Docs/b.txt", "x");
    tmp.WriteFile("tree/Docs/c.RTF", "{\\rtf}");
    tmp.WriteFile("tree/Docs/README", "read me");
    tmp.WriteFile("tree/Docs/.hidden.doc", "x");
    tmp.MakeDir("tree/Docs/Old");
    tmp.MakeDir("tree/Docs/.cache");
    // 6:05:07 UTC is 9:05:07 in the fixture's zone and is listed as 9:05:06: seconds are rounded
    // down to an even number, and the hour has no leading zero.
    SetWriteTime(tmp.Path("tree/Docs/a.doc"), 2004, 1, 29, 6, 5, 7);
    // Three hours more carry this time over midnight and into the next year: 2000.01.01 0:59:58.
    SetWriteTime(tmp.Path("tree/Docs/c.RTF"), 1999, 12, 31, 21, 59, 59);
    SetWriteTime(tmp.Path("tree/Docs/README"), 2010, 6, 1, 0, 0, 1);
    SetWriteTime(tmp.Path("tree/Docs/b.txt"), 2004, 1, 29, 6, 5, 6);
    const std::string tree = tmp.WinPath("tree");
    const std::string docs = tmp.WinPath("tree\\Docs");
    // An entry holds its name, the command, the expected columns and the rows. File mode sorts by
    // name without regard to case or kind, so c.RTF comes before Old, and Old before README. A
    // missing folder and a UNC name give neither columns nor rows.
    ExpectListed({
        {"folder mode",
         Listing("DIRECTORY", tree),
         "Name,Desc,Type,Data1",
         {FolderRow(tree, "Docs")}},
        {"ROOT below a root is folder mode",
         Listing("ROOT", tree),
         "Name,Desc,Type,Data1",
         {FolderRow(tree, "Docs")}},
        {"file mode with two extensions",
         Listing(".DOC|.RTF|", docs),
         "Name,Desc,Type,Data1,Data2",
         {FileRow(docs, docs + "\\a.doc", ".DOC", "5", "2004.01.29 9:05:06"),
          FileRow(docs, docs + "\\c.RTF", ".RTF", "6", "2000.01.01 0:59:58"),
          FileModeFolderRow(docs, docs + "\\Old")}},
        {"files without extension",
         Listing(".|", docs),
         "Name,Desc,Type,Data1,Data2",
         {FileModeFolderRow(docs, docs + "\\Old"),
          FileRow(docs, docs + "\\README", ".", "7", "2010.06.01 3:00:00")}},
        {"a folder with its backslash takes no second one",
         Listing(".TXT|", docs + "\\"),
         "Name,Desc,Type,Data1,Data2",
         {FileRow(docs + "\\", docs + "\\b.txt", ".TXT", "1", "2004.01.29 9:05:06"),
          FileModeFolderRow(docs + "\\", docs + "\\Old")}},
        {"only the fields the command names",
         Listing("DIRECTORY", tree, "Desc,Type"),
         "Desc,Type",
         {"Desc=Docs;Type=DIRECTORY"}},
        {"every field",
         Listing("DIRECTORY", tree, "*"),
         "Name,Desc,Type,Data1",
         {FolderRow(tree, "Docs")}},
        {"a folder that is not there", Listing("DIRECTORY", tree + "\\none"), "", {}},
        {"a UNC name", Listing("DIRECTORY", "\\\\server\\share"), "", {}},
    });
}

// A file that cannot be read is listed with a blank date, as when an open of it fails; the
// file beside it keeps its own. As root any file reads, so an ordinary user lists them.
TEST_F(KyFilesTest, AnUnreadableFileIsListedWithABlankDate) {
    tmp.WriteFile("tree/closed.txt", "words");
    tmp.WriteFile("tree/open.txt", "words");
    SetWriteTime(tmp.Path("tree/closed.txt"), 2004, 1, 29, 6, 5, 7);
    SetWriteTime(tmp.Path("tree/open.txt"), 2004, 1, 29, 6, 5, 7);
    ASSERT_EQ(chmod(tmp.Path("tree/closed.txt").c_str(), 0), 0);
    // Run as root, the test hands the tree over so that an ordinary user can reach it. Owning
    // closed.txt does not open it, because mode 0 denies the owner too.
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(tmp.Root()))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        // The iterator visits what lies below the root, not the root itself.
        ASSERT_EQ(chown(tmp.Root().c_str(), 65534, 65534), 0);
    }
    const std::string tree = tmp.WinPath("tree");
    // The blank date is a single space. The size is still 5, since asking for it needs no right to
    // read the contents.
    const std::vector<std::string> expected = {
        FileRow(tree, tree + "\\closed.txt", ".TXT", "5", " "),
        FileRow(tree, tree + "\\open.txt", ".TXT", "5", "2004.01.29 9:05:06")};
    // The outcome comes back as one number: 1 when the rows differ, 2 when a check has failed, 3
    // for both.
    const int failures = RunUnprivileged([&] {
        const ListingAnswer answer = Both(Listing(".TXT|", tree));
        return (answer.rows == expected ? 0 : 1) | (HasFailure() ? 2 : 0);
    });
    EXPECT_EQ(failures, 0) << "bits: rows, the two copies of the source";
}

// A path may start with the personal folder's own name instead of a drive. Name then repeats the
// short form, while Desc in file mode holds the full path.
TEST_F(KyFilesTest, PersonalPathsAndRefusedRequests) {
    tmp.WriteFile("Data/My Documents/Letters/x.doc", "letter");
    tmp.MakeDir("Data/My Documents/Letters/Sub");
    SetWriteTime(tmp.Path("Data/My Documents/Letters/x.doc"), 2004, 1, 29, 6, 5, 7);
    SetPersonal(tmp.WinPath("Data\\My Documents"));
    const std::string letters = tmp.WinPath("Data\\My Documents\\Letters");
    struct Case {
        const char* name;
        std::string command;
        int status;
        // Tells an empty listing from a refusal: an unknown folder gives status 1 and a record set
        // without rows, a command without type or name gives status 0 and no record set.
        bool records;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"a path in the personal folder",
         Listing(".DOC|", "My Documents\\Letters"),
         1,
         true,
         {FileModeFolderRow("My Documents\\Letters", letters + "\\Sub"),
          FileRow("My Documents\\Letters", letters + "\\x.doc", ".DOC", "6",
                  "2004.01.29 9:05:06")}},
        {"the personal folder itself",
         Listing("DIRECTORY", "My Documents"),
         1,
         true,
         {FolderRow("My Documents", "Letters")}},
        {"a name outside the personal folder", Listing("DIRECTORY", "Other\\Letters"), 1, true, {}},
        {"no type", Listing("", letters), 0, false, {}},
        {"no name", Listing("DIRECTORY", ""), 0, false, {}},
        {"no name in file mode", Listing(".DOC|", ""), 0, false, {}},
    };
    for (const auto& c : cases) {
        const ListingAnswer answer = Both(c.command);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.records, c.records) << c.name;
        EXPECT_EQ(answer.flags, 18 | DS_COMPLETE) << c.name;
        EXPECT_EQ(answer.rows, c.rows) << c.name;
    }
}

TEST_F(KyFilesTest, NamesAndEntriesThatNeverReachARow) {
    // Linux allows any byte but a slash and NUL in a name, so these can all be made. Only ok has a
    // name that may appear in a row.
    for (const char* folder : {"odd/quo\"te", "odd/pi|pe", "odd/line\nfeed", "odd/carriage\rreturn",
                               "odd/back\\slash", "odd/ok"})
        tmp.MakeDir(folder);
    tmp.WriteFile("odd/x.doc", "x");
    SetWriteTime(tmp.Path("odd/x.doc"), 2004, 1, 29, 6, 5, 7);
    // The extension fits the command, so only the bar in the name keeps this file out.
    tmp.WriteFile("odd/bar|.doc", "x");
    // Opening a FIFO for reading waits for a writer, so a listing that opened this one like a file
    // could hang. Its name and extension fit; its kind excludes it.
    ASSERT_EQ(mkfifo(tmp.Path("odd/pipe.doc").c_str(), 0600), 0);
    const std::string odd = tmp.WinPath("odd");
    LogCapture log;
    const ListingAnswer answer = Both(Listing(".DOC|", odd));
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.rows, (std::vector<std::string>{
                               FileModeFolderRow(odd, odd + "\\ok"),
                               FileRow(odd, odd + "\\x.doc", ".DOC", "1", "2004.01.29 9:05:06")}))
        << "a FIFO is never offered to a converter";
    // Skipped names are logged with control characters spelled out, a line feed as \x0A and a
    // carriage return as \x0D; quotes, bars and backslashes appear as they are.
    for (const char* skipped :
         {"quo\"te", "pi|pe", "line\\x0Afeed", "carriage\\x0Dreturn", "back\\slash", "bar|.doc"})
        EXPECT_GE(log.Count(skipped), 1u) << skipped << "\n" << log.All();
}

// A link to a folder is listed like a folder unless it leads to the listed folder, to one above it
// or into a kernel view.
TEST_F(KyFilesTest, LinksNeverLeadTheWalkInCircles) {
    for (const char* folder : {"drive/a/real", "drive/b"})
        tmp.MakeDir(folder);
    // Relative targets count from the folder that holds the link: up is drive, self is drive/a,
    // side is drive/b and back is drive/a. The link out leads above the drive's own folder, which
    // counts as leading back too.
    fs::create_directory_symlink("..", tmp.Path("drive/a/up"));
    fs::create_directory_symlink(".", tmp.Path("drive/a/self"));
    fs::create_directory_symlink("../b", tmp.Path("drive/a/side"));
    fs::create_directory_symlink("../a", tmp.Path("drive/b/back"));
    fs::create_directory_symlink(tmp.Root(), tmp.Path("drive/a/out"));
    fs::create_directory_symlink("/proc", tmp.Path("drive/a/proc"));
    fs::create_symlink("/proc/self/status", tmp.Path("drive/a/status.doc"));
    SetDrive("D:", tmp.Path("drive"));
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> rows;
        std::vector<std::string> logged;
    };
    // side is listed because drive/b is not on the way to D:\a. Within D:\a\side the link back is
    // refused, because it leads to drive/a, which that path has passed through.
    const std::vector<Case> cases = {
        {"links to the folder, above it and into the kernel's views",
         Listing(".DOC|", "D:\\a"),
         {FileModeFolderRow("D:\\a", "D:\\a\\real"), FileModeFolderRow("D:\\a", "D:\\a\\side")},
         {"D:\\a\\up: it leads back", "D:\\a\\self: it leads back", "D:\\a\\out: it leads back",
          "D:\\a\\proc: it leads into", "D:\\a\\status.doc: it leads into"}},
        {"a link back to a folder on the way",
         Listing("DIRECTORY", "D:\\a\\side"),
         {},
         {"D:\\a\\side\\back: it leads back"}},
        {"the root of the drive",
         Listing("DIRECTORY", "D:"),
         {FolderRow("D:", "a"), FolderRow("D:", "b")},
         {}},
        {"a kernel view asked for directly",
         Listing("DIRECTORY", "C:\\proc"),
         {},
         {"Nothing is listed in C:\\proc: it lies in the kernel's own view"}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const ListingAnswer answer = Both(c.command);
        EXPECT_EQ(answer.status, 1) << c.name;
        EXPECT_EQ(answer.rows, c.rows) << c.name;
        for (const std::string& line : c.logged)
            EXPECT_GE(log.Count(line), 1u) << c.name << ": " << line << "\n" << log.All();
    }

    // The machine's root: its folders, but never the kernel's views.
    std::vector<std::string> top;
    // Cuts out the text between ;Desc=, which is 6 characters long, and ;Type=, so
    // Name=C:\;Desc=tmp;Type=DIRECTORY gives tmp.
    for (const std::string& row : Both(Listing("DIRECTORY", "C:\\")).rows)
        top.push_back(
            row.substr(row.find(";Desc=") + 6, row.find(";Type=") - row.find(";Desc=") - 6));
    // Proves that the root was listed at all; an empty answer would pass the checks for the views
    // below.
    EXPECT_NE(std::find(top.begin(), top.end(), "tmp"), top.end());
    for (const char* view : {"proc", "sys", "dev", "run"})
        EXPECT_EQ(std::find(top.begin(), top.end(), view), top.end()) << view;
}

TEST_F(KyFilesTest, TheKernelsOwnCommandsReadTheRows) {
    // AND also joins the conditions of a WHERE clause; inside the quoted name it must stay part of
    // the folder's name.
    tmp.WriteFile("Smith AND Sons/a.doc", "hello");
    SetWriteTime(tmp.Path("Smith AND Sons/a.doc"), 2004, 1, 29, 6, 5, 7);
    tmp.MakeDir("Smith AND Sons/Old");
    SetPersonal(tmp.WinPath("Smith AND Sons"));
    const std::string folder = tmp.WinPath("Smith AND Sons");
    KyKernel kernel("Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM");
    const int system = kernel.Connect("Kernel");
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"the walk's listing of a folder whose name holds AND",
         Listing(".DOC|", folder),
         {FileRow(folder, folder + "\\a.doc", ".DOC", "5", "2004.01.29 9:05:06"),
          FileModeFolderRow(folder, folder + "\\Old")}},
        {"the folder tree's roots", kRoots, {RootRow("Smith AND Sons", 20), RootRow("(C:)", 8)}},
        {"the folder tree's sub-folders",
         "SELECT Desc,Type,Data1,Data2 FROM KyFiles WHERE Type=DIRECTORY AND Name=\"" + folder +
             "\"",
         {"Desc=Old;Type=DIRECTORY;Data1=" + ShellIconLocation(3)}},
    };
    for (const auto& c : cases) {
        // A handle above 0 means success; otherwise the status is read from the connection.
        const int handle = kernel.ExecSQL(system, c.command);
        ASSERT_GT(handle, 0) << c.name << ": status " << kernel.GetLastResult(system);
        KyDataSet* set = nullptr;
        ASSERT_TRUE(kernel.Fetch(handle, set)) << c.name;
        // The rows are read while the handle they were fetched from is still open.
        EXPECT_EQ(ReadListingRows(*set), c.rows) << c.name;
        kernel.CloseHandle(handle);
    }
    kernel.Disconnect(system);
}

// Kernel views are closed to links and to paths that lead into them, but a drive mapped to a
// folder inside one is listed.
TEST_F(KyFilesTest, ADriveInsideAKernelViewIsListed) {
    // mkdtemp writes the final name over the XXXXXX in place, so the string cannot be const.
    std::string folder = "/dev/shm/kestro-test-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !mkdtemp(folder.data()))
        GTEST_SKIP() << "no /dev/shm here";
    fs::create_directory(folder + "/sub");
    SetDrive("S:", folder);
    const ListingAnswer answer = Both(Listing("DIRECTORY", "S:"));
    // The folder lies outside the temporary root, so the test removes it itself; the answer
    // already holds its rows.
    fs::remove_all(folder);
    EXPECT_EQ(answer.rows, std::vector<std::string>{FolderRow("S:", "sub")});
}

} // namespace
