/*
 * Checks that paths and open files are judged by where they really lie on disk, not by how their
 * names are spelled. Each test builds a small tree with links in a temporary folder, then asks
 * about it through Windows-style paths. PathLiesInside judges one path against one folder,
 * RealFolderSet judges paths, links and open handles against several folders, and OpenFileNoLink
 * refuses a link at the moment of opening. The targets outside do exist, so that a refusal there
 * comes from their place and not from their absence.
 */
#include "platform/win/PathContainment.h"

#include "platform/win/WinFileIO.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(PathLiesInside, JudgesTheRealPath) {
    TempProgramFolder folder;
    folder.WriteFile("root/a/file.htm", "x");
    folder.WriteFile("outside/secret.txt", "x");
    // The name begins with the whole of "root", so a comparison of bare text prefixes would take
    // this folder for a part of the root.
    folder.WriteFile("root-sibling/file.htm", "x");
    fs::create_directory_symlink(folder.Path("outside"), folder.Path("root/out"));
    fs::create_symlink(folder.Path("root/a/file.htm"), folder.Path("root/link.htm"));
    const std::string root = folder.WinPath("root");
    struct Case {
        const char* name;
        std::string path;
        bool inside;
    };
    // The answer is strict: the folder does not lie inside itself, and a path that does not exist
    // lies nowhere, even when its name is below the root. In "dot-dot leading out",
    // root\a\..\..\outside\secret.txt climbs from a to root and then to its parent, ending at
    // outside\secret.txt.
    const Case cases[] = {
        {"file below", folder.WinPath("root\\a\\file.htm"), true},
        {"folder below", folder.WinPath("root\\a"), true},
        {"forward slashes", folder.WinPath("root") + "/a/file.htm", true},
        {"link to a file inside", folder.WinPath("root\\link.htm"), true},
        {"dot-dot leading out", folder.WinPath("root\\a\\..\\..\\outside\\secret.txt"), false},
        {"dot-dot staying in", folder.WinPath("root\\a\\..\\a\\file.htm"), true},
        {"link leading out", folder.WinPath("root\\out\\secret.txt"), false},
        {"sibling with the same prefix", folder.WinPath("root-sibling\\file.htm"), false},
        {"the folder itself", root, false},
        {"missing file", folder.WinPath("root\\none.htm"), false},
        {"no drive", "Q:\\x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathLiesInside(c.path, root), c.inside) << c.name;
    // The file exists but the folder does not: a missing folder contains nothing.
    EXPECT_FALSE(PathLiesInside(folder.WinPath("root\\a\\file.htm"), folder.WinPath("none")));
}

// A zone's folders, one of them a link itself: paths, the links met in them and files
// already open are judged by where they really are.
TEST(RealFolderSet, JudgesPathsLinksAndOpenFiles) {
    TempProgramFolder folder;
    folder.WriteFile("zone/a/file.txt", "x");
    folder.WriteFile("elsewhere/b/file.txt", "x");
    folder.WriteFile("outside/secret.txt", "x");
    folder.WriteFile("zone-x/file.txt", "x");
    // The set below names this link as one of its folders, so what counts as held is its target,
    // elsewhere/b.
    fs::create_directory_symlink(folder.Path("elsewhere/b"), folder.Path("linked"));
    fs::create_symlink(folder.Path("outside/secret.txt"), folder.Path("zone/out.txt"));
    fs::create_directory_symlink(folder.Path("outside"), folder.Path("zone/out"));
    fs::create_symlink(folder.Path("zone/a/file.txt"), folder.Path("zone/in.txt"));
    // Two links in a row: zone/to-linked leads to linked, which leads to elsewhere/b. It is inside
    // only if the chain is followed to its end.
    fs::create_directory_symlink(folder.Path("linked"), folder.Path("zone/to-linked"));
    fs::create_symlink(folder.Path("zone/none.txt"), folder.Path("zone/dangling.txt"));
    // The folder "none" is never made. Such a member must not keep the set from answering for the
    // other two.
    const RealFolderSet zone(
        {folder.WinPath("zone"), folder.WinPath("linked"), folder.WinPath("none")});
    struct Case {
        const char* name;
        std::string path;
        bool held;
        RealFolderSet::LinkKind link;
    };
    // Unlike PathLiesInside, Holds accepts a folder of the set itself. JudgeLink looks at the last
    // part of the path alone: zone\out\secret.txt passes through a link but is itself a plain
    // file, so it gives NoLink while Holds gives false. NoLink therefore does not mean that the
    // path is inside. A dangling link counts as LinkOutside even though the name it points to
    // would be in the zone.
    const Case cases[] = {
        {"a file", folder.WinPath("zone\\a\\file.txt"), true, RealFolderSet::NoLink},
        {"a folder of the set", folder.WinPath("zone"), true, RealFolderSet::NoLink},
        {"a file of a folder that is a link", folder.WinPath("linked\\file.txt"), true,
         RealFolderSet::NoLink},
        {"the same file by its real path", folder.WinPath("elsewhere\\b\\file.txt"), true,
         RealFolderSet::NoLink},
        {"a link to a file outside", folder.WinPath("zone\\out.txt"), false,
         RealFolderSet::LinkOutside},
        {"a link to a folder outside", folder.WinPath("zone\\out"), false,
         RealFolderSet::LinkOutside},
        {"a file below a link outside", folder.WinPath("zone\\out\\secret.txt"), false,
         RealFolderSet::NoLink},
        {"a link to a file inside", folder.WinPath("zone\\in.txt"), true,
         RealFolderSet::LinkInside},
        {"a link to another folder of the set", folder.WinPath("zone\\to-linked"), true,
         RealFolderSet::LinkInside},
        {"a link that leads nowhere", folder.WinPath("zone\\dangling.txt"), false,
         RealFolderSet::LinkOutside},
        {"dot-dot leading out", folder.WinPath("zone\\a\\..\\..\\outside\\secret.txt"), false,
         RealFolderSet::NoLink},
        {"a sibling with the same prefix", folder.WinPath("zone-x\\file.txt"), false,
         RealFolderSet::NoLink},
        {"missing", folder.WinPath("zone\\none.txt"), false, RealFolderSet::NoLink},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zone.Holds(c.path), c.held) << c.name;
        EXPECT_EQ(zone.JudgeLink(c.path), c.link) << c.name;
    }

    // An open file is judged as it is, wherever its name leads by now.
    const HANDLE inside = CreateFileA(folder.WinPath("zone\\a\\file.txt"), GENERIC_READ,
                                      FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(inside, INVALID_HANDLE_VALUE);
    // The move comes after the table because the rows for zone\a and zone\in.txt need the file in
    // its first place. The handle stays on the same file, which now lies at outside/a/file.txt.
    fs::rename(folder.Path("zone/a"), folder.Path("outside/a"));
    EXPECT_FALSE(zone.HoldsFile(inside)) << "moved out of the zone since it was opened";
    CloseHandle(inside);
    // CreateFileA follows the link, so this handle is on outside/secret.txt although the name used
    // was in the zone.
    const HANDLE through =
        CreateFileA(folder.WinPath("zone\\out.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(through, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(zone.HoldsFile(through));
    CloseHandle(through);
    const HANDLE linkedFile = CreateFileA(folder.WinPath("linked\\file.txt"), GENERIC_READ,
                                          FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(linkedFile, INVALID_HANDLE_VALUE);
    // The file's real path is elsewhere/b/file.txt, which is held only because the set's folder
    // "linked" is resolved to its target as well.
    EXPECT_TRUE(zone.HoldsFile(linkedFile));
    CloseHandle(linkedFile);
    EXPECT_FALSE(zone.HoldsFile(INVALID_HANDLE_VALUE));
}

TEST(OpenFileNoLink, RefusesALinkInTheLastPartOnly) {
    TempProgramFolder folder;
    folder.WriteFile("real/file.txt", "x");
    fs::create_symlink(folder.Path("real/file.txt"), folder.Path("link.txt"));
    fs::create_directory_symlink(folder.Path("real"), folder.Path("folder-link"));
    const HANDLE plain = OpenFileNoLink(folder.WinPath("real\\file.txt"));
    EXPECT_NE(plain, INVALID_HANDLE_VALUE);
    CloseHandle(plain);
    const HANDLE through = OpenFileNoLink(folder.WinPath("folder-link\\file.txt"));
    EXPECT_NE(through, INVALID_HANDLE_VALUE) << "a link on the way is followed";
    CloseHandle(through);
    EXPECT_EQ(OpenFileNoLink(folder.WinPath("link.txt")), INVALID_HANDLE_VALUE);
    // The error code has to be read here, before the next call can replace it. It tells a refused
    // link from a file that is missing.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenFileNoLink(folder.WinPath("real")), INVALID_HANDLE_VALUE) << "a folder";
    EXPECT_EQ(OpenFileNoLink(folder.WinPath("none.txt")), INVALID_HANDLE_VALUE);
}

} // namespace
