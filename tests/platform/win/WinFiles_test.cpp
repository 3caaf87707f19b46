/*
 * Checks the Windows file calls against real entries on a Linux disk. A test builds its tree by
 * Linux path, with the temporary folder's helpers or with system calls such as mkfifo and chmod,
 * then makes the calls by Windows path and compares names, attributes, times and last-error codes.
 * Names are written to the disk in UTF-8 and expected back in code page 1251. List and Names turn
 * a find loop into values that compare in order. The current folder, the umask and the environment
 * belong to the whole process, so tests that change them affect whatever runs after in it.
 */
#include "platform/win/WinFiles.h"

#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinPaths.h"
#include "tests/support/TempProgramFolder.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Unprivileged.h"
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kReportAnsi = "\xCE\xF2\xF7\xB8\xF2"; // a Cyrillic name, in 1251
// The same name as it stands on the disk, two bytes to a letter. Tests create an entry under this
// form and expect kReportAnsi from the calls.
const std::string kReportUtf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";

// FILETIME values of two instants, worked out apart from the code under test.
constexpr uint64_t kFileTime2000 = 125911584000000000; // 2000-01-01 00:00:00 UTC
// The two constants differ by 9466848000000000 ticks of 100 ns, which is 946684800 seconds, the
// Unix time that the tests give to utimensat for the year 2000.
constexpr uint64_t kFileTime1970 = 116444736000000000; // 1970-01-01 00:00:00 UTC

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The outcome of one whole search. With a match, error stays ERROR_SUCCESS; without one, entries
// is empty and error tells why.
struct Listing {
    std::vector<WIN32_FIND_DATAA> entries;
    DWORD error = ERROR_SUCCESS; // of FindFirstFileA when it failed
};

// Runs a search from first entry to closed handle. It also checks on the way that the search ended
// because there were no more entries and that the handle closed, so callers need only look at the
// result.
Listing List(const std::string& pattern) {
    Listing listing;
    WIN32_FIND_DATAA data;
    SetLastError(ERROR_SUCCESS);
    const HANDLE find = FindFirstFileA(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        listing.error = GetLastError();
        return listing;
    }
    // FindFirstFileA has already filled data with the first entry, so it is stored before
    // FindNextFileA overwrites it.
    do
        listing.entries.push_back(data);
    while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES) << pattern;
    EXPECT_TRUE(FindClose(find)) << pattern;
    return listing;
}

// Keeps the order of the listing, so comparing the result with a vector checks the order as well
// as the names.
std::vector<std::string> Names(const Listing& listing) {
    std::vector<std::string> names;
    for (const auto& entry : listing.entries)
        names.push_back(entry.cFileName);
    return names;
}

// Moves the process into a folder for the life of the object and back afterwards. Declare it after
// the TempProgramFolder: objects are destroyed in reverse, so the process has left the folder
// before the owner of the tree is destroyed.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() {
        // The overload with an error code does not throw, which matters in a destructor: an
        // exception leaving it would end the program.
        std::error_code ignored;
        fs::current_path(saved_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path saved_;
};

// Sets both times to the nanosecond, access first as utimensat wants them. A failed ASSERT here
// ends only this helper and the calling test goes on, though it is still marked as failed.
void SetTimes(const std::string& linuxPath, timespec access, timespec write) {
    const timespec times[2] = {access, write};
    ASSERT_EQ(utimensat(AT_FDCWD, linuxPath.c_str(), times, 0), 0) << linuxPath;
}

// Masks ignore case although the disk does not: B.DOC and b.doc are two files here, and one mask
// must find both.
TEST(WinFiles, MasksAsWindowsReadsThem) {
    TempProgramFolder tmp;
    for (const char* name :
         {"README", "a.doc", "B.DOC", "b.doc", "x.docx", "A", "A.txt", "ab", ".hidden"})
        tmp.WriteFile(std::string("list/") + name, "x");
    tmp.WriteFile("list/" + kReportUtf8 + ".doc", "x");
    tmp.MakeDir("list/sub");
    // Needed by the checks after the loop, whose masks name no folder and so are looked up in the
    // current one.
    const WorkingFolder working(tmp.Path("list"));
    const std::string report = kReportAnsi + ".doc";
    // In listing order, compared by upper-case form. A.DOC and A.TXT come before AB because the
    // dot sorts below the letters, and the Cyrillic name comes last because its first byte, 0xCE,
    // is above the Latin ones.
    const std::vector<std::string> all = {".hidden", "A",      "a.doc", "A.txt",  "ab",  "B.DOC",
                                          "b.doc",   "README", "sub",   "x.docx", report};
    struct Case {
        const char* name;
        std::string mask;
        std::vector<std::string> names;
    };
    // The expected names follow listing order too. The three-letter extension mask does not take
    // x.docx, and "A.*" also takes the bare name A. In the last Cyrillic mask, 0xD2 must match
    // 0xF2, 0x20 higher, but 0xA8 must match 0xB8, only 0x10 higher, so one fixed offset between
    // the cases would not do.
    const std::vector<Case> cases = {
        {"star", "*", all},
        {"star dot star takes names without a dot", "*.*", all},
        {"extension in capitals", "*.DOC", {"a.doc", "B.DOC", "b.doc", report}},
        {"extension in small letters", "*.doc", {"a.doc", "B.DOC", "b.doc", report}},
        {"longer extension", "*.docx", {"x.docx"}},
        {"one character", "?", {"A"}},
        {"two characters", "??", {"ab"}},
        {"question mark inside", "s?b", {"sub"}},
        {"name dot star takes the bare name", "A.*", {"A", "a.doc", "A.txt"}},
        {"exact name, other case", "a", {"A"}},
        {"star inside", "R*e", {"README"}},
        {"star at the start", "*x", {"x.docx"}},
        {"leading dot", ".*", {".hidden"}},
        {"cyrillic in small letters", "\xEE*", {report}},
        {"cyrillic capitals with yo", "*\xD2\xD7\xA8*", {report}},
        {"nothing matches", "nothing*", {}},
        {"no such extension", "*.pdf", {}},
    };
    for (const auto& c : cases) {
        const Listing listing = List(tmp.WinPath("list\\" + c.mask));
        EXPECT_EQ(Names(listing), c.names) << c.name;
        // A mask that matches nothing is a failed search with ERROR_FILE_NOT_FOUND, not a
        // successful one with no entries.
        EXPECT_EQ(listing.error, c.names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS) << c.name;
    }
    EXPECT_EQ(Names(List("*.txt")), std::vector<std::string>{"A.txt"}) << "current folder";
    // With no backslash after the colon, the path starts from the current folder of the drive and
    // not from its root.
    EXPECT_EQ(Names(List("c:A.t*")), std::vector<std::string>{"A.txt"}) << "drive relative";
    EXPECT_EQ(Names(List(tmp.WinPath("list/su*"))), std::vector<std::string>{"sub"})
        << "forward slash";
}

TEST(WinFiles, ListingErrors) {
    TempProgramFolder tmp;
    tmp.WriteFile("list/a.doc", "x");
    struct Case {
        const char* name;
        std::string pattern;
        DWORD error;
    };
    // ERROR_FILE_NOT_FOUND is kept for a folder that exists but holds no match. When the folder
    // part itself cannot be used, the code tells how: not there or not a folder, a wildcard in it,
    // or a share that is not mounted.
    const std::vector<Case> cases = {
        {"no match", tmp.WinPath("list\\*.pdf"), ERROR_FILE_NOT_FOUND},
        {"missing folder", tmp.WinPath("missing\\*"), ERROR_PATH_NOT_FOUND},
        {"a file as the folder", tmp.WinPath("list\\a.doc\\*"), ERROR_PATH_NOT_FOUND},
        {"wildcard in the folder", tmp.WinPath("li*\\*"), ERROR_INVALID_NAME},
        {"drive not in the table", "Q:\\*", ERROR_PATH_NOT_FOUND},
        {"share not mounted", "\\\\srv\\none\\*", ERROR_BAD_NETPATH},
    };
    for (const auto& c : cases)
        EXPECT_EQ(List(c.pattern).error, c.error) << c.name;

    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(tmp.WinPath("list\\*"), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The folder holds a.doc alone and the first call returned it, so the search is at its end at
    // once. This also shows that no "." or ".." entry is listed.
    EXPECT_FALSE(FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_FALSE(FindNextFileA(find, &data)) << "still at the end";
    // Reaching the end does not close the handle. The caller still has to, and the checks below
    // show that a handle once closed is refused and not used again.
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find)) << "closed twice";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileA(find, &data)) << "closed handle";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(WinFiles, Attributes) {
    TempProgramFolder tmp;
    tmp.MakeDir("attr/sub");
    tmp.MakeDir("attr/.hiddendir");
    tmp.WriteFile("attr/.hidden", "x");
    tmp.WriteFile("attr/ro.txt", "ro");
    fs::permissions(tmp.Path("attr/ro.txt"), fs::perms(0444));
    tmp.WriteFile("attr/plain.txt", "hello");
    // The access time is 100 ns after the Unix epoch, the smallest step a FILETIME can hold. The
    // write time is 123456700 ns past the start of 2000, which is 1234567 ticks.
    SetTimes(tmp.Path("attr/plain.txt"), {0, 100}, {946684800, 123456700});
    tmp.WriteFile("attr/big.bin", "");
    // 5 GiB and 3 bytes is once 2^32 with 0x40000003 left over, so both halves of the size are put
    // to use. Growing the file by truncate writes no data.
    ASSERT_EQ(truncate(tmp.Path("attr/big.bin").c_str(), (5LL << 30) + 3), 0) << "sparse file";
    fs::create_symlink("plain.txt", tmp.Path("attr/link.txt"));
    fs::create_directory_symlink("sub", tmp.Path("attr/linkdir"));
    ASSERT_EQ(mkfifo(tmp.Path("attr/pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        DWORD attributes;
        DWORD sizeHigh, sizeLow;
    };
    // In listing order, since the loop pairs cases and entries by index. A link shows the
    // attributes and size of what it leads to: link.txt has the 5 bytes of plain.txt. A leading
    // dot gives the hidden attribute, to folders as well as files.
    const std::vector<Case> cases = {
        {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 0, 1},
        {".hiddendir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0, 0},
        {"big.bin", FILE_ATTRIBUTE_ARCHIVE, 1, 0x40000003},
        {"link.txt", FILE_ATTRIBUTE_ARCHIVE, 0, 5},
        {"linkdir", FILE_ATTRIBUTE_DIRECTORY, 0, 0},
        {"plain.txt", FILE_ATTRIBUTE_ARCHIVE, 0, 5},
        {"ro.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0, 2},
        {"sub", FILE_ATTRIBUTE_DIRECTORY, 0, 0},
    };
    const Listing listing = List(tmp.WinPath("attr\\*"));
    // An ASSERT, because the loop below indexes entries by the positions of cases.
    ASSERT_EQ(listing.entries.size(), cases.size()) << "the pipe is no file";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const WIN32_FIND_DATAA& entry = listing.entries[i];
        EXPECT_EQ(entry.cFileName, c.name);
        EXPECT_EQ(entry.dwFileAttributes, c.attributes) << c.name;
        EXPECT_EQ(entry.nFileSizeHigh, c.sizeHigh) << c.name;
        EXPECT_EQ(entry.nFileSizeLow, c.sizeLow) << c.name;
        // utimensat sets no creation time, so there is no exact value to compare with, only a
        // lower bound.
        EXPECT_GT(Ticks(entry.ftCreationTime), kFileTime2000) << c.name;
        // Asking for a single path must give the same attributes as the listing did.
        EXPECT_EQ(GetFileAttributesA(tmp.WinPath("attr\\") + c.name), c.attributes) << c.name;
    }
    // Index 5 is plain.txt in the cases above. An entry added before it there moves this index.
    const WIN32_FIND_DATAA& plain = listing.entries[5];
    EXPECT_EQ(Ticks(plain.ftLastWriteTime), kFileTime2000 + 1234567);
    EXPECT_EQ(Ticks(plain.ftLastAccessTime), kFileTime1970 + 1);

    struct ErrorCase {
        const char* name;
        std::string path;
        DWORD error;
    };
    // The pipe exists, so it is refused with ERROR_ACCESS_DENIED and not reported as missing,
    // although listings leave it out.
    const std::vector<ErrorCase> errors = {
        {"missing file", tmp.WinPath("attr\\none.txt"), ERROR_FILE_NOT_FOUND},
        {"missing folder", tmp.WinPath("none\\x.txt"), ERROR_PATH_NOT_FOUND},
        {"a file as the folder", tmp.WinPath("attr\\plain.txt\\x"), ERROR_PATH_NOT_FOUND},
        {"a pipe", tmp.WinPath("attr\\pipe"), ERROR_ACCESS_DENIED},
    };
    for (const auto& c : errors) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// Makes a folder entry of one kind: a file, a pipe, a socket or a link to target.
enum class Kind { File, Pipe, Socket, Link };

// The target is used for a link only; the other kinds ignore it. It need not exist, which is how
// the tests get broken links and a link to itself.
void MakeEntry(const std::string& path, Kind kind, const std::string& target) {
    switch (kind) {
    case Kind::File:
        ASSERT_TRUE(std::ofstream(path).good()) << path;
        break;
    case Kind::Pipe:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case Kind::Socket: {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        // Zeroed because copy adds no terminator. The path must be strictly shorter than sun_path,
        // so at least one zero byte stays after it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        // It is bind that creates the entry in the folder, and the entry stays there after the
        // descriptor is closed.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        close(fd);
        break;
    }
    case Kind::Link:
        fs::create_symlink(target, path);
        break;
    }
}

// Here a link is an entry of its own, unlike in FindFirstFileA's listing: it is reported as a
// reparse point, whether it leads to a file, to a folder or nowhere.
TEST(WinFiles, EntriesAsTheyStandWithLinksNotFollowed) {
    TempProgramFolder tmp;
    tmp.MakeDir("zone/sub");
    tmp.WriteFile("zone/.hidden", "x");
    tmp.WriteFile("zone/plain.txt", "hello");
    fs::create_symlink("plain.txt", tmp.Path("zone/link.txt"));
    fs::create_directory_symlink("sub", tmp.Path("zone/linkdir"));
    fs::create_symlink("gone.txt", tmp.Path("zone/broken"));
    ASSERT_EQ(mkfifo(tmp.Path("zone/pipe").c_str(), 0600), 0);
    tmp.MakeDir("empty");
    std::vector<WIN32_FIND_DATAA> entries;
    ASSERT_TRUE(ListFolderEntries(tmp.WinPath("zone"), entries));
    // A map, so this test compares names with attributes and leaves the order aside.
    std::map<std::string, DWORD> listed;
    for (const WIN32_FIND_DATAA& entry : entries)
        listed[entry.cFileName] = entry.dwFileAttributes;
    // A link carries FILE_ATTRIBUTE_REPARSE_POINT alone, without the directory or archive
    // attribute of its target.
    const std::map<std::string, DWORD> expected = {
        {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"broken", FILE_ATTRIBUTE_REPARSE_POINT},
        {"link.txt", FILE_ATTRIBUTE_REPARSE_POINT},
        {"linkdir", FILE_ATTRIBUTE_REPARSE_POINT},
        {"plain.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"sub", FILE_ATTRIBUTE_DIRECTORY},
    };
    EXPECT_EQ(listed, expected) << "the pipe is no entry";
    // The vector still holds the entries of zone, so a successful call has to replace the old
    // content and not add to it.
    EXPECT_TRUE(ListFolderEntries(tmp.WinPath("empty"), entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(ListFolderEntries(tmp.WinPath("missing"), entries));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    struct Case {
        const char* path;
        DWORD attributes;
    };
    const std::vector<Case> cases = {
        {"zone\\linkdir", FILE_ATTRIBUTE_REPARSE_POINT},
        {"zone\\broken", FILE_ATTRIBUTE_REPARSE_POINT},
        {"zone\\sub", FILE_ATTRIBUTE_DIRECTORY},
        {"zone\\plain.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"zone\\missing", INVALID_FILE_ATTRIBUTES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetLinkAttributes(tmp.WinPath(c.path)), c.attributes) << c.path;
}

// FolderHasEntries has to agree with ListFolderEntries, not with FindFirstFileA: a folder holding
// just a broken link has an entry here, while one holding just a pipe has none.
TEST(WinFiles, FolderHasEntriesOnlyForWhatAListingGives) {
    TempProgramFolder tmp;
    tmp.MakeDir("empty");
    tmp.MakeDir("pipeOnly");
    ASSERT_EQ(mkfifo(tmp.Path("pipeOnly/pipe").c_str(), 0600), 0);
    tmp.MakeDir("brokenLink");
    fs::create_symlink("gone.txt", tmp.Path("brokenLink/broken"));
    tmp.MakeDir("many");
    for (int i = 0; i < 50; ++i)
        tmp.WriteFile("many/file" + std::to_string(i) + ".txt", "x");
    tmp.MakeDir("folderOnly/sub");
    tmp.WriteFile("plain.txt", "x");
    struct Case {
        const char* folder;
        bool has;
    };
    // A path that is a file or does not exist answers false, the same as an empty folder, so false
    // alone does not tell that the folder is there.
    const std::vector<Case> cases = {
        {"empty", false},     {"pipeOnly", false},  {"brokenLink", true}, {"many", true},
        {"folderOnly", true}, {"plain.txt", false}, {"missing", false},
    };
    for (const Case& c : cases) {
        std::vector<WIN32_FIND_DATAA> entries;
        const bool listed = ListFolderEntries(tmp.WinPath(c.folder), entries);
        EXPECT_EQ(FolderHasEntries(tmp.WinPath(c.folder)), c.has) << c.folder;
        // The same expectation is put to the full listing, so the two functions cannot drift apart
        // unnoticed.
        EXPECT_EQ(listed && !entries.empty(), c.has) << c.folder;
    }
}

// Names come in the order of their 1251 upper case, byte by byte (Cyrillic after Latin, '_'
// after 'Z'), a name that differs only in case after its upper-case form.
TEST(WinFiles, AListingIsInNameOrderWithoutRegardToCase) {
    TempProgramFolder tmp;
    // UTF-8 on the disk: "\xD0\xB0" is a small Cyrillic a (1251 \xE0), "\xD0\x91" a capital be.
    for (const char* name : {"b", "_x", "\xD0\x91", "a", "A", "\xD0\xB0", "Z", "ab", "B2"})
        tmp.WriteFile(std::string("zone/") + name, "x");
    // Folding to upper case decides two places. '_' is 0x5F, after 'Z' at 0x5A but before the
    // small letters. The small letter 0xE0 folds to 0xC0 and so comes before 0xC1, where the plain
    // bytes would put it after.
    const std::vector<std::string> expected = {"A", "a",  "ab",   "b",   "B2",
                                               "Z", "_x", "\xE0", "\xC1"};
    const Listing found = List(tmp.WinPath("zone\\*.*"));
    FolderWalkListing walk;
    ASSERT_TRUE(walk.List(tmp.WinPath("zone")));
    std::vector<std::string> names, walked;
    for (const WIN32_FIND_DATAA& data : found.entries)
        names.push_back(data.cFileName);
    for (const FolderWalkListing::Entry& entry : walk.Entries())
        walked.push_back(entry.Data.cFileName);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(walked, expected);
}

// A walk's listing gives what FindFirstFileA gives for "*.*", in its order, and tells which
// entries are links and what each leads to; a folder it cannot list fails as FindFirstFileA does.
TEST(WinFiles, AFolderListingGivesTheFindDataWithLinksAndWhatTheyLeadTo) {
    TempProgramFolder tmp;
    tmp.MakeDir("zone/sub");
    tmp.WriteFile("zone/.hidden", "x");
    tmp.WriteFile("zone/plain.txt", "hello");
    tmp.WriteFile("zone/a file", "words");
    fs::create_symlink("plain.txt", tmp.Path("zone/link.txt"));
    fs::create_directory_symlink("sub", tmp.Path("zone/linkdir"));
    fs::create_symlink("gone.txt", tmp.Path("zone/broken"));
    ASSERT_EQ(mkfifo(tmp.Path("zone/pipe").c_str(), 0600), 0);
    struct Expected {
        const char* name;
        bool link;
        const char* leadsTo;
    };
    // Neither the pipe nor the broken link is expected: a walk listing follows links, and one that
    // leads nowhere is left out. The third field is the path whose device and inode the entry must
    // carry.
    const std::vector<Expected> expected = {
        {".hidden", false, "zone/.hidden"},     {"a file", false, "zone/a file"},
        {"link.txt", true, "zone/plain.txt"},   {"linkdir", true, "zone/sub"},
        {"plain.txt", false, "zone/plain.txt"}, {"sub", false, "zone/sub"},
    };
    const Listing found = List(tmp.WinPath("zone\\*.*"));
    FolderWalkListing listing;
    ASSERT_TRUE(listing.List(tmp.WinPath("zone")));
    // Both sizes are asserted before the loop, which indexes the two listings and the expected
    // entries together.
    ASSERT_EQ(listing.Entries().size(), expected.size());
    ASSERT_EQ(found.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const FolderWalkListing::Entry& entry = listing.Entries()[i];
        const WIN32_FIND_DATAA& data = found.entries[i];
        const Expected& e = expected[i];
        EXPECT_EQ(entry.Data.cFileName, e.name);
        EXPECT_EQ(entry.Data.cFileName, data.cFileName);
        EXPECT_EQ(entry.Data.dwFileAttributes, data.dwFileAttributes) << e.name;
        EXPECT_EQ(entry.Data.nFileSizeLow, data.nFileSizeLow) << e.name;
        EXPECT_EQ(Ticks(entry.Data.ftLastWriteTime), Ticks(data.ftLastWriteTime)) << e.name;
        EXPECT_EQ(entry.Link, e.link) << e.name;
        // stat follows links, and leadsTo names the target anyway, so link.txt and plain.txt must
        // report the same device and inode. That pair lets a caller recognise one folder reached
        // by two ways.
        struct stat st {};
        ASSERT_EQ(stat(tmp.Path(e.leadsTo).c_str(), &st), 0) << e.leadsTo;
        EXPECT_EQ(entry.Device, static_cast<uint64_t>(st.st_dev)) << e.name;
        EXPECT_EQ(entry.Inode, static_cast<uint64_t>(st.st_ino)) << e.name;
    }

    tmp.MakeDir("empty");
    FolderWalkListing empty;
    // An empty folder is a success with no entries. Only the return value tells it from the
    // failures below, which leave Entries empty as well.
    EXPECT_TRUE(empty.List(tmp.WinPath("empty")));
    EXPECT_TRUE(empty.Entries().empty());
    struct Failure {
        const char* name;
        std::string folder;
        DWORD error;
    };
    const std::vector<Failure> failures = {
        {"missing folder", tmp.WinPath("missing"), ERROR_PATH_NOT_FOUND},
        {"a file as the folder", tmp.WinPath("zone\\plain.txt"), ERROR_PATH_NOT_FOUND},
        {"drive not in the table", "Q:\\", ERROR_PATH_NOT_FOUND},
        {"share not mounted", "\\\\srv\\none", ERROR_BAD_NETPATH},
    };
    for (const Failure& f : failures) {
        FolderWalkListing failed;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(failed.List(f.folder)) << f.name;
        EXPECT_EQ(GetLastError(), f.error) << f.name;
        EXPECT_TRUE(failed.Entries().empty()) << f.name;
        // With no entries even index 0 is out of range, and the answer must be false.
        EXPECT_FALSE(failed.CanOpenForReading(0)) << f.name;
    }
}

// The links of a folder, whatever they lead to, by their 1251 names; nothing else is one.
TEST(WinFiles, ListFolderLinksNamesEveryLinkOfAFolderAndNothingElse) {
    TempProgramFolder tmp;
    tmp.MakeDir("zone/sub");
    tmp.WriteFile("zone/plain.txt", "hello");
    fs::create_symlink("plain.txt", tmp.Path("zone/link.txt"));
    fs::create_directory_symlink("sub", tmp.Path("zone/linkdir"));
    fs::create_symlink("gone.txt", tmp.Path("zone/broken"));
    fs::create_symlink("plain.txt", tmp.Path("zone/.hidden-link"));
    fs::create_symlink("plain.txt", tmp.Path("zone/" + kReportUtf8));
    // A name with no 1251 form (Japanese) is no entry of any listing.
    fs::create_symlink("plain.txt", tmp.Path("zone/\xE6\x97\xA5\xE6\x9C\xAC"));
    ASSERT_EQ(mkfifo(tmp.Path("zone/pipe").c_str(), 0600), 0);
    // Starts with a name that is not in the folder, to show that the call replaces the content of
    // the set.
    std::set<std::string> links = {"left over"};
    ASSERT_TRUE(ListFolderLinks(tmp.WinPath("zone"), links));
    EXPECT_EQ(links, (std::set<std::string>{".hidden-link", "broken", "link.txt", "linkdir",
                                            kReportAnsi}));
    // A folder without links succeeds and clears the links found before, while the missing folder
    // below fails.
    ASSERT_TRUE(ListFolderLinks(tmp.WinPath("zone\\sub"), links));
    EXPECT_TRUE(links.empty());
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ListFolderLinks(tmp.WinPath("missing"), links));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Whether a listed file could be opened for reading is answered as CreateFileA's open answers
// it, for this process and for an ordinary user (as root every file reads), without opening it;
// a folder is never a file to open.
TEST(WinFiles, AFolderListingTellsWhichFilesCouldBeOpenedForReading) {
    TempProgramFolder tmp;
    tmp.WriteFile("zone/open.txt", "words");
    tmp.WriteFile("zone/closed.txt", "words");
    tmp.MakeDir("zone/sub");
    fs::create_symlink("open.txt", tmp.Path("zone/to-open.txt"));
    fs::create_symlink("closed.txt", tmp.Path("zone/to-closed.txt"));
    // As root the tree is handed to an ordinary user id, so that the modes of its owner count in
    // the second check. lchown changes the links themselves and not their targets. The iterator
    // does not return the folder it starts from, hence the separate chown.
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(tmp.Root()))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        ASSERT_EQ(chown(tmp.Root().c_str(), 65534, 65534), 0);
    }
    // Mode 0 shuts out even the owner, while root can still read the file. This is where the two
    // columns of the cases differ.
    ASSERT_EQ(chmod(tmp.Path("zone/closed.txt").c_str(), 0), 0);
    struct Case {
        const char* name;
        bool byRoot;
        bool byUser;
    };
    // In the listing's order.
    const std::vector<Case> cases = {
        {"closed.txt", true, false},    {"open.txt", true, true},    {"sub", false, false},
        {"to-closed.txt", true, false}, {"to-open.txt", true, true},
    };
    const std::string zone = tmp.WinPath("zone");
    // The reference answer: really opens the file and closes it again.
    const auto opens = [&zone](const std::string& name) {
        HANDLE file = CreateFileA(zone + "\\" + name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    };
    // One bit per case whose answer is not the expected one or not the open's.
    const auto check = [&](bool user) {
        // Returns a number because it is also run through RunUnprivileged, whose result is
        // compared with 0. A wrong answer for "sub", index 2, gives 4; -2 means that the listing
        // failed or had another number of entries.
        FolderWalkListing listing;
        if (!listing.List(zone) || listing.Entries().size() != cases.size())
            return -2;
        int failed = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
            const bool expected = user ? cases[i].byUser : cases[i].byRoot;
            if (listing.Entries()[i].Data.cFileName != cases[i].name ||
                listing.CanOpenForReading(i) != expected || opens(cases[i].name) != expected)
                failed |= 1 << i;
        }
        // One index past the end must answer false. If it does not, bit 5 is set, above the five
        // bits of the cases.
        return listing.CanOpenForReading(cases.size()) ? failed | 1 << cases.size() : failed;
    };
    // As root the first column is expected, otherwise the second. The call after it checks the
    // second column whoever runs the test.
    EXPECT_EQ(check(geteuid() != 0), 0) << "this process; one bit per case, in order";
    EXPECT_EQ(RunUnprivileged([&] { return check(true); }), 0)
        << "an ordinary user; one bit per case, in order";
}

TEST(WinFiles, NamesTheSystemCannotHoldAreSkipped) {
    TempProgramFolder tmp;
    struct Case {
        const char* name;
        std::string fileName; // on disk, UTF-8
        std::string logged;   // as the log line shows it; empty: skipped without a line
        Kind kind = Kind::File;
        std::string linkTarget{};
    };
    // Two kinds of entry are skipped. A name that Windows forbids or that has no 1251 form is
    // logged, with control bytes and bytes that cannot be converted shown as \x escapes. An entry
    // that is no file or folder, or a link that leads to none, is passed over silently.
    const std::vector<Case> cases = {
        {"question mark", "a?b", "a?b"},
        {"star", "a*b", "a*b"},
        {"double quote", "a\"b", "a\"b"},
        {"bar", "a|b", "a|b"},
        {"backslash", "a\\b", "a\\b"},
        {"colon", "a:b", "a:b"},
        {"angle brackets", "a<b>", "a<b>"},
        {"control character", "ctl\x01z", "ctl\\x01z"},
        {"cyrillic with a question mark", kReportUtf8 + "?", kReportAnsi + "?"},
        {"chinese", "\xE4\xB8\xAD.txt", "\\xE4\\xB8\\xAD.txt"},
        {"broken UTF-8", "\xFFz", "\\xFFz"},
        {"pipe", "pipe", "", Kind::Pipe},
        {"socket", "socket", "", Kind::Socket},
        {"broken link", "dangling", "", Kind::Link, "missing"},
        {"link loop", "loop", "", Kind::Link, "loop"},
    };
    tmp.MakeDir("odd");
    MakeEntry(tmp.Path("odd/good.txt"), Kind::File, "");
    for (const auto& c : cases)
        MakeEntry(tmp.Path("odd/" + c.fileName), c.kind, c.linkTarget);

    // Has to be in place before the listing, which is what writes the lines.
    LogCapture log;
    EXPECT_EQ(Names(List(tmp.WinPath("odd\\*"))), std::vector<std::string>{"good.txt"});
    size_t expectedLines = 0;
    for (const auto& c : cases) {
        // The quotes make the search match a whole name. For a silent entry the name on the disk
        // is looked for instead, and must not be found.
        const std::string quoted = "\"" + (c.logged.empty() ? c.fileName : c.logged) + "\"";
        size_t lines = 0;
        for (const auto& line : log.lines)
            if (line.find(quoted) != std::string::npos) {
                ++lines;
                // The line must also name the folder by its Windows path, so that the entry can be
                // found.
                EXPECT_NE(line.find(" " + tmp.WinPath("odd") + ":"), std::string::npos) << c.name;
            }
        EXPECT_EQ(lines, c.logged.empty() ? 0u : 1u) << c.name;
        expectedLines += c.logged.empty() ? 0 : 1;
    }
    // Eleven of the cases expect a line. The total shows that nothing else was logged, for
    // good.txt for instance.
    EXPECT_EQ(log.lines.size(), expectedLines);
}

TEST(WinFiles, FolderAndFileCalls) {
    TempProgramFolder tmp;
    tmp.WriteFile("ops/src.txt", "content");
    fs::permissions(tmp.Path("ops/src.txt"), fs::perms(0640));
    // The write time is put back to 2000, so a copy that keeps it can be told from one stamped
    // with the time of copying.
    SetTimes(tmp.Path("ops/src.txt"), {0, UTIME_NOW}, {946684800, 0});
    tmp.WriteFile("ops/old.txt", "old");
    tmp.WriteFile("ops/older.txt", "older");
    tmp.WriteFile("ops/doomed.txt", "x");
    tmp.MakeDir("ops/full/x");
    const auto w = [&](const std::string& relative) { return tmp.WinPath("ops\\" + relative); };
    struct Step {
        const char* name;
        std::function<BOOL()> call;
        DWORD error; // ERROR_SUCCESS: the call succeeds
    };
    // The steps run in order on one folder and build on each other: "new" is created, refused a
    // second time, removed, and then missing. Moving or dropping a step changes what later ones
    // and the final checks find.
    const std::vector<Step> steps = {
        {"create a folder", [&] { return CreateDirectoryA(w("new")); }, ERROR_SUCCESS},
        {"create another", [&] { return CreateDirectoryA(w("kept")); }, ERROR_SUCCESS},
        {"create it again", [&] { return CreateDirectoryA(w("new")); }, ERROR_ALREADY_EXISTS},
        {"create over a file", [&] { return CreateDirectoryA(w("src.txt")); },
         ERROR_ALREADY_EXISTS},
        {"create in a missing folder", [&] { return CreateDirectoryA(w("none\\new")); },
         ERROR_PATH_NOT_FOUND},
        {"create a forbidden name", [&] { return CreateDirectoryA(w("a?b")); }, ERROR_INVALID_NAME},
        {"create on a drive not in the table", [] { return CreateDirectoryA("Q:\\x"); },
         ERROR_PATH_NOT_FOUND},
        {"remove a folder that is not empty", [&] { return RemoveDirectoryA(w("full")); },
         ERROR_DIR_NOT_EMPTY},
        {"remove an empty folder", [&] { return RemoveDirectoryA(w("new")); }, ERROR_SUCCESS},
        {"remove it again", [&] { return RemoveDirectoryA(w("new")); }, ERROR_FILE_NOT_FOUND},
        {"remove in a missing folder", [&] { return RemoveDirectoryA(w("none\\x")); },
         ERROR_PATH_NOT_FOUND},
        {"copy to a new name", [&] { return CopyFileA(w("src.txt"), w("copy.txt"), TRUE); },
         ERROR_SUCCESS},
        {"copy onto a file, failing if it exists",
         [&] { return CopyFileA(w("src.txt"), w("old.txt"), TRUE); }, ERROR_FILE_EXISTS},
        {"copy onto a file, replacing it",
         [&] { return CopyFileA(w("src.txt"), w("older.txt"), FALSE); }, ERROR_SUCCESS},
        {"copy a missing file", [&] { return CopyFileA(w("none.txt"), w("x.txt"), FALSE); },
         ERROR_FILE_NOT_FOUND},
        {"copy a folder", [&] { return CopyFileA(w("full"), w("x.txt"), FALSE); },
         ERROR_ACCESS_DENIED},
        {"copy into a missing folder",
         [&] { return CopyFileA(w("src.txt"), w("none\\x.txt"), FALSE); }, ERROR_PATH_NOT_FOUND},
        {"delete a file", [&] { return DeleteFileA(w("doomed.txt")); }, ERROR_SUCCESS},
        {"delete it again", [&] { return DeleteFileA(w("doomed.txt")); }, ERROR_FILE_NOT_FOUND},
        {"delete in a missing folder", [&] { return DeleteFileA(w("none\\x.txt")); },
         ERROR_PATH_NOT_FOUND},
        {"delete a folder", [&] { return DeleteFileA(w("full")); }, ERROR_ACCESS_DENIED},
    };
    // Fixes the mode of new folders whatever umask the test was started with: 0777 without the
    // bits of 027 is 0750, checked below on "kept".
    const mode_t savedMask = umask(027);
    for (const auto& step : steps) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(step.call(), step.error == ERROR_SUCCESS ? TRUE : FALSE) << step.name;
        // Checked for successful steps too: they must leave the last error as it was, at
        // ERROR_SUCCESS.
        EXPECT_EQ(GetLastError(), step.error) << step.name;
    }
    umask(savedMask);

    // Read through the file system library and not through the calls under test, so it also shows
    // entries that a Windows listing would skip.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp.Path("ops")))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"copy.txt", "full", "kept", "old.txt", "older.txt",
                                            "src.txt"}))
        << "no copy left half-way under another name";
    EXPECT_EQ(fs::status(tmp.Path("ops/kept")).permissions(), fs::perms(0750)) << "umask";
    EXPECT_EQ(tmp.ReadFile("ops/copy.txt"), "content");
    EXPECT_EQ(tmp.ReadFile("ops/old.txt"), "old");
    EXPECT_EQ(tmp.ReadFile("ops/older.txt"), "content");
    struct stat copy {};
    ASSERT_EQ(stat(tmp.Path("ops/copy.txt").c_str(), &copy), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(copy.st_mode & 07777, 0640u) << "mode copied";
    EXPECT_EQ(copy.st_mtim.tv_sec, 946684800) << "last write time copied";
}

// The folder comes from XDG_CACHE_HOME if that is an absolute path, else from .cache under HOME,
// else it is one made under /tmp for the process. Whichever it is, it must be a real folder owned
// by this user with mode 0700.
TEST(WinFiles, TempPathIsPrivate) {
    TempProgramFolder tmp;
    tmp.MakeDir("wide/Ombrelux/Temp");
    fs::permissions(tmp.Path("wide/Ombrelux/Temp"), fs::perms::all);
    tmp.MakeDir("linked/Ombrelux");
    tmp.MakeDir("elsewhere");
    fs::permissions(tmp.Path("elsewhere"), fs::perms(0755));
    // A link stands where the temporary folder would be. It must be passed over, and its target
    // must keep mode 0755, which is checked at the end.
    fs::create_directory_symlink(tmp.Path("elsewhere"), tmp.Path("linked/Ombrelux/Temp"));
    struct Case {
        const char* name;
        const char* cacheHome; // null: unset
        // Null unsets HOME, an empty string makes it the root of the temporary tree, and other
        // text names a path below that root.
        const char* home;
        std::string folder; // empty: the folder made for this process
    };
    // In the first case the cache folder does not exist yet and has to be made, while a missing
    // home must not be: that case falls back to /tmp, and "missing" must still not exist
    // afterwards.
    const std::vector<Case> cases = {
        {"cache home", "cache", "", tmp.Path("cache/Ombrelux/Temp")},
        {"wide mode tightened", "wide", "", tmp.Path("wide/Ombrelux/Temp")},
        {"home without a cache home", nullptr, "", tmp.Path(".cache/Ombrelux/Temp")},
        {"relative cache home ignored", "relative", "", tmp.Path(".cache/Ombrelux/Temp")},
        {"link not used", "linked", "", ""},
        {"no home", nullptr, nullptr, ""},
        {"missing home not made", nullptr, "missing", ""},
    };
    // Set by the first case that falls back to /tmp. The later ones must get the same folder again
    // and not a new one for each call.
    std::string processFolder;
    for (const auto& c : cases) {
        if (c.cacheHome)
            setenv("XDG_CACHE_HOME",
                   std::string(c.cacheHome) == "relative" ? "relative"
                                                          : tmp.Path(c.cacheHome).c_str(),
                   1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (c.home)
            setenv("HOME", *c.home ? tmp.Path(c.home).c_str() : tmp.Root().c_str(), 1);
        else
            unsetenv("HOME");

        const std::string winFolder = GetTempPathA();
        ASSERT_FALSE(winFolder.empty()) << c.name;
        EXPECT_EQ(winFolder.back(), '\\') << c.name;
        std::string folder;
        ASSERT_TRUE(WinPathToLinux(winFolder, folder)) << c.name;
        if (c.folder.empty()) {
            EXPECT_EQ(folder.rfind("/tmp/", 0), 0u) << c.name;
            if (processFolder.empty())
                processFolder = folder;
            EXPECT_EQ(folder, processFolder) << c.name << ": made once";
        } else {
            EXPECT_EQ(folder, c.folder) << c.name;
        }
        struct stat st {};
        // lstat and not stat, so that a link at this path fails the directory check and is not
        // judged by its target.
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
        EXPECT_EQ(st.st_uid, geteuid()) << c.name;
    }
    EXPECT_FALSE(fs::exists(tmp.Path("missing")));
    EXPECT_EQ(fs::status(tmp.Path("elsewhere")).permissions(), fs::perms(0755))
        << "never changed through a link";
    // This folder lies under /tmp, outside the test's own tree, so it is removed here. rmdir
    // removes it only if it is empty.
    if (!processFolder.empty())
        rmdir(processFolder.c_str());
}

// The expected name is that of the test program itself, so renaming the program means changing the
// suffix here.
TEST(WinFiles, ModuleFileNameIsTheTestProgram) {
    TempProgramFolder tmp;
    const std::string name = GetModuleFileNameA();
    const std::string suffix = "\\WinFiles_test";
    // Strictly longer, since a drive and a folder must come before the suffix. It also keeps the
    // subtraction below from wrapping around.
    ASSERT_GT(name.size(), suffix.size());
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    EXPECT_EQ(name.substr(1, 2), ":\\");
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so this check fails
    // for a path that does not exist as well as for a folder.
    EXPECT_EQ(GetFileAttributesA(name) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

} // namespace
