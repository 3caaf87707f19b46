/*
 * Checks how drive letters and folders are classified, using a drive table in the registry and a
 * mounts file that the tests write themselves. A letter leads to a Linux folder, the folder to the
 * mount that holds it, and the mount's file system type to the drive kind. Nothing is really
 * mounted, but the folders must exist. KESTRO_MOUNTS outlives a test within the process, so each
 * test points it at its own file before asking.
 */
#include "platform/win/WinDrives.h"

#include "platform/win/WinRegistry.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Enters one letter in the drive table, replacing an earlier folder for it. A failed assertion
// here returns from this helper only; the calling test is marked failed but goes on.
void SetDrive(const std::string& letter, const std::string& linuxFolder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", &key), ERROR_SUCCESS);
    // The size counts the closing zero, as registry strings of type REG_SZ include it.
    ASSERT_EQ(RegSetValueExA(key, letter, REG_SZ,
                             reinterpret_cast<const BYTE*>(linuxFolder.c_str()),
                             static_cast<DWORD>(linuxFolder.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(WinDrives, KindsFollowTheMountHoldingTheDrive) {
    TempProgramFolder tmp;
    for (const char* folder : {"cd", "dvd", "net/sub", "smb", "nfs", "nfs4", "loop", "ram", "over",
                               "with space", "local"})
        tmp.MakeDir(folder);
    tmp.WriteFile("plain-file", "x");
    std::filesystem::create_directory_symlink(tmp.Path("cd"), tmp.Path("link-to-cd"));
    const std::string& r = tmp.Root();
    // Each line holds device, mount point, type, options and two numbers, as in /proc/mounts. The
    // root line gives every folder at least one mount. The folder "over" is listed twice, as a
    // disc and then as a share, so that the order decides. A blank in a mount point is written as
    // \040, since blanks separate the fields.
    tmp.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n"
                            "proc /proc proc rw 0 0\n"
                            "/dev/sr0 " +
                                r +
                                "/cd iso9660 ro 0 0\n"
                                "/dev/sr1 " +
                                r +
                                "/dvd udf ro 0 0\n"
                                "//filer/docs " +
                                r +
                                "/net cifs rw 0 0\n"
                                "//filer/pub " +
                                r +
                                "/smb smb3 rw 0 0\n"
                                "unixhost:/export/home " +
                                r +
                                "/nfs nfs rw 0 0\n"
                                "unixhost:/export/v4 " +
                                r +
                                "/nfs4 nfs4 rw 0 0\n"
                                "/dev/loop0 " +
                                r +
                                "/loop ext4 rw 0 0\n"
                                "tmpfs " +
                                r +
                                "/ram tmpfs rw 0 0\n"
                                "/dev/sr0 " +
                                r +
                                "/over iso9660 ro 0 0\n"
                                "//filer/over " +
                                r +
                                "/over cifs rw 0 0\n"
                                "//filer/blank " +
                                r + "/with\\040space cifs rw 0 0\n");
    setenv("KESTRO_MOUNTS", tmp.Path("mounts").c_str(), 1);
    struct Case {
        const char* name;
        const char* letter;
        std::string folder; // below the temporary root; empty: not in the drive table
        std::string root;
        UINT kind;
    };
    // The folder "net/sub" is no mount point itself and takes its kind from "net" above it. The
    // link has to be resolved first, as only its target is listed. U: leads to the same disc
    // folder as D:, so its refusal comes from asking about something below the root. Rows with no
    // letter ask about roots that have no entry in the table.
    const std::vector<Case> cases = {
        {"C: is the machine's root", "C:", "", "C:\\", DRIVE_FIXED},
        {"iso9660", "D:", "cd", "D:\\", DRIVE_CDROM},
        {"udf", "E:", "dvd", "E:\\", DRIVE_CDROM},
        {"a folder inside a cifs mount", "F:", "net/sub", "F:\\", DRIVE_REMOTE},
        {"smb3", "G:", "smb", "G:\\", DRIVE_REMOTE},
        {"nfs", "H:", "nfs", "H:\\", DRIVE_REMOTE},
        {"nfs4", "I:", "nfs4", "I:\\", DRIVE_REMOTE},
        {"a block device that is not removable", "J:", "loop", "J:\\", DRIVE_FIXED},
        {"tmpfs", "K:", "ram", "K:\\", DRIVE_FIXED},
        {"a folder no mount lists but the root", "L:", "local", "L:\\", DRIVE_FIXED},
        {"the later of two mounts on one point", "M:", "over", "M:\\", DRIVE_REMOTE},
        {"a mount point with an escaped blank", "O:", "with space", "O:\\", DRIVE_REMOTE},
        {"a drive folder reached through a link", "P:", "link-to-cd", "P:\\", DRIVE_CDROM},
        {"a missing folder", "Q:", "missing", "Q:\\", DRIVE_NO_ROOT_DIR},
        {"a file, not a folder", "R:", "plain-file", "R:\\", DRIVE_NO_ROOT_DIR},
        {"a root without its backslash", "S:", "cd", "S:", DRIVE_CDROM},
        {"a root in small letters", "T:", "cd", "t:\\", DRIVE_CDROM},
        {"a folder below the root", "U:", "cd", "U:\\sub", DRIVE_NO_ROOT_DIR},
        {"a letter not in the table", "", "", "W:\\", DRIVE_NO_ROOT_DIR},
        {"A: is never implied", "", "", "A:\\", DRIVE_NO_ROOT_DIR},
        {"no drive at all", "", "", "", DRIVE_NO_ROOT_DIR},
        {"a UNC root", "", "", "\\\\filer\\docs\\", DRIVE_NO_ROOT_DIR},
    };
    // Bit 0 stands for A:, so C: is bit 2. It is expected from the start because C: exists without
    // an entry in the table.
    DWORD expectedDrives = 1u << ('C' - 'A');
    for (const auto& c : cases)
        if (!c.folder.empty()) {
            SetDrive(c.letter, tmp.Path(c.folder));
            // D: adds 1 << 3, which is 8. Q: and R: are counted as well although their kind is
            // DRIVE_NO_ROOT_DIR: the mask follows the table and not the state of the folders.
            expectedDrives |= 1u << (c.letter[0] - 'A');
        }
    for (const auto& c : cases)
        EXPECT_EQ(GetDriveTypeA(c.root), c.kind) << c.name;
    EXPECT_EQ(GetLogicalDrives(), expectedDrives);

    // D: was a CD-ROM drive just above, so the changed answer also shows that the mounts file is
    // looked up again and not remembered from earlier calls.
    setenv("KESTRO_MOUNTS", tmp.Path("no-such-mounts").c_str(), 1);
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_FIXED) << "without a mounts file every folder is fixed";
}

TEST(WinDrives, AFolderTakesTheKindAndSpaceOfTheFileSystemHoldingIt) {
    TempProgramFolder tmp;
    for (const char* folder : {"disk/net", "disk/local"})
        tmp.MakeDir(folder);
    // Only the share has a line of its own below the drive, so "disk/local" falls to the root
    // mount while "disk/net" is remote, though both lie on D:.
    tmp.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n//filer/docs " + tmp.Path("disk/net") +
                                " cifs rw 0 0\n");
    setenv("KESTRO_MOUNTS", tmp.Path("mounts").c_str(), 1);
    SetDrive("D:", tmp.Path("disk"));
    struct Case {
        const char* name;
        const char* folder;
        UINT kind;
    };
    // For a path that does not exist yet, the nearest existing parent decides. D:\local\new\zones
    // climbs to "disk/local" and is fixed; d:\net\zones\new climbs to "disk/net" and is remote.
    // With an unknown drive or share there is nothing to climb to.
    const std::vector<Case> cases = {
        {"a fixed folder", "D:\\local", DRIVE_FIXED},
        {"a folder not made yet counts as its parent", "D:\\local\\new\\zones", DRIVE_FIXED},
        {"a share mounted inside a fixed drive", "D:\\net", DRIVE_REMOTE},
        {"a folder to be made on that share", "d:\\net\\zones\\new", DRIVE_REMOTE},
        {"a drive not in the table", "W:\\zones", DRIVE_NO_ROOT_DIR},
        {"a share not mounted", "\\\\nohost\\share\\zones", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFolderDriveType(c.folder), c.kind) << c.name;

    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\local", &freeBytes, &totalBytes));
    // The real sizes depend on the machine, so only relations that hold on any file system are
    // checked.
    EXPECT_GT(totalBytes, 0u);
    EXPECT_LE(freeBytes, totalBytes);
    uint64_t freeBelow = 0;
    uint64_t totalBelow = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\local\\not\\made", &freeBelow, &totalBelow));
    // Only the totals are compared, because free space may change between the two calls.
    EXPECT_EQ(totalBelow, totalBytes) << "the nearest existing parent's file system";
    EXPECT_FALSE(GetDiskFreeSpaceExA("W:\\zones", &freeBytes, &totalBytes));
}

} // namespace
