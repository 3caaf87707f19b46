/*
 * Follows an icon location, a text such as path,number, from where it is looked up to the picture
 * it yields. Registry classes and the desktop's MIME database supply type names and locations;
 * loading then goes through the Icons.ini beside the named file, or takes an image file directly.
 * KESTRO_PROGRAM_DIR decides which Icons folder stands for the shell's icons, so it must be set
 * before a location is asked for. The image list test passes one list and one cache through
 * ordered steps, each building on the last.
 */
#include "kernel/KyIconLocations.h"

#include "kernel/KyRegistryUtils.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/TList.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinShellFolders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MimeDatabase.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program folder of the source tree, whose Icons folder is the shipped icon set.
std::string SourceProgramFolder() {
    // canonical resolves the ".." parts and throws if the folder does not exist. A relative
    // __FILE__ is taken from the working directory, so the tests must run where that path still
    // leads into the source tree.
    return fs::canonical(fs::path(__FILE__).parent_path() / ".." / ".." / "program").string();
}

void UseShippedIcons() {
    setenv("KESTRO_PROGRAM_DIR", SourceProgramFolder().c_str(), 1);
}

// A failed conversion is recorded as a test failure, but the function still returns, so the caller
// goes on with whatever winPath holds.
std::string WinForm(const std::string& linuxPath) {
    std::string winPath;
    EXPECT_TRUE(LinuxPathToWin(linuxPath, winPath)) << linuxPath;
    return winPath;
}

TEST(KyIconLocations, ShellIconsAreTheShippedSet) {
    TempProgramFolder tmp;
    UseShippedIcons();
    EXPECT_EQ(GetSystemFolder(), WinForm(SourceProgramFolder() + "/Icons"));
    EXPECT_EQ(ShellIconLocation(3), GetSystemFolder() + "\\Shell32.dll,3");
    // Every shell icon the sources, the folder tree and the document types name.
    for (const int number : {1, 3, 4, 8, 9, 11, 13, 15, 18, 20, 45, 70, 71, 72}) {
        SHELL_ICON large, small;
        // The result counts the icons filled in, here the large and the small one. ASSERT stops
        // the test at a missing icon, because the checks below read both structures.
        ASSERT_EQ(ExtractIconExA(GetSystemFolder() + "\\Shell32.dll", number, &large, &small), 2u)
            << number;
        EXPECT_EQ(large.ImageFile, small.ImageFile) << number;
        EXPECT_EQ(small.Width, 16) << number;
        EXPECT_EQ(small.Height, 16) << number;
        std::string linuxImage;
        // ImageFile is a Windows path, so it has to be mapped back before the file system can be
        // asked about it.
        ASSERT_TRUE(WinPathToLinux(small.ImageFile, linuxImage)) << number;
        EXPECT_TRUE(fs::is_regular_file(linuxImage)) << number;
    }
    SHELL_ICON icon;
    EXPECT_EQ(ExtractIconExA(GetSystemFolder() + "\\Shell32.dll", 2, &icon, nullptr), 0u)
        << "a number the set does not hold";

    // With the program in C:\Windows the shell's icons are in C:\Windows\Icons.
    tmp.MakeDir("c/Windows/Icons");
    HKEY drives = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", &drives), ERROR_SUCCESS);
    const std::string cFolder = tmp.Path("c");
    // The value C: under SYSTEM\Drives maps that drive to a Linux folder. The size passed includes
    // the closing zero byte, hence the + 1.
    RegSetValueExA(drives, "C:", REG_SZ, reinterpret_cast<const BYTE*>(cFolder.c_str()),
                   static_cast<DWORD>(cFolder.size() + 1));
    RegCloseKey(drives);
    // The folder c/Windows now lies below the mapped drive, so it reads as C:\Windows, and the
    // icon folder becomes C:\Windows\Icons.
    setenv("KESTRO_PROGRAM_DIR", tmp.Path("c/Windows").c_str(), 1);
    EXPECT_EQ(ShellIconLocation(3), "C:\\Windows\\Icons\\Shell32.dll,3");
}

TEST(KyIconLocations, LocationsFromTheRegistry) {
    TempProgramFolder tmp;
    UseShippedIcons();
    setenv("KY_TEST_ICONS", "C:\\Icon Files", 1);
    const std::string clsid = "{1D5A2C4E-0B6F-4D7A-9E21-3C8B5F6A7D90}";
    // Each row is key, value name and data; an empty value name means the key's default value. The
    // classes differ in what they lack: Kestro.Bare has no icon, Kestro.Plain has a CLSID without
    // a toolbox bitmap, and Kestro.Loose has no CLSID.
    const std::vector<std::vector<std::string>> registry = {
        {".ltr", "", "Kestro.Letter"},
        {"Kestro.Letter", "", "Letter document"},
        {"Kestro.Letter\\DefaultIcon", "", "%KY_TEST_ICONS%\\letter.ico,2"},
        {".bare", "", "Kestro.Bare"},
        {"Kestro.Bare\\Shell", "", "open"},
        {"Kestro.Tool\\CLSID", "", clsid},
        {"CLSID\\" + clsid + "\\ToolboxBitmap32", "", "C:\\Tools\\tool.dll,1"},
        {"Kestro.Tool\\DefaultIcon", "", "C:\\Tools\\tool.ico"},
        {"Kestro.Plain\\CLSID", "", "{00000000-0000-0000-0000-000000000001}"},
        {"Kestro.Plain\\DefaultIcon", "", "C:\\Plain\\plain.ico"},
        {"Kestro.Loose\\DefaultIcon", "", "C:\\Loose\\loose.ico,4"},
    };
    for (const auto& entry : registry)
        ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, entry[0], entry[1], entry[2]), 1) << entry[0];
    struct Case {
        const char* name;
        std::string result;
        std::string expected;
    };
    // The description is the desktop's MIME database's, not the class's default value.
    WriteMimeDatabase(
        tmp, {{"application/x-letter",
               {"50:*.ltr"},
               {{"", "Letter"}, {"ru", "\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE"}}}});
    // The results are computed while this table is built, so the registry and the MIME database
    // must be filled before it. For june.ltr the path is .ltr, then Kestro.Letter, then its
    // DefaultIcon with the variable expanded, giving C:\Icon Files\letter.ico,2. An extension
    // without a class falls back to shell icon 1, but a class without an icon gives an empty text.
    // The Russian name is stored as 12 bytes of UTF-8 and comes back as 6 bytes, one per letter.
    const std::vector<Case> cases = {
        {"a described type", GetFileTypeName(".ltr"), "Letter"},
        {"in the program's language", GetFileTypeName(".ltr", "ru"), "\xCF\xE8\xF1\xFC\xEC\xEE"},
        {"a class the database does not know", GetFileTypeName(".bare"), "Document"},
        {"an unregistered extension", GetFileTypeName(".xyz"), "Document"},
        {"a type's icon, expanded", GetFileIconLocation("C:\\Docs\\june.ltr"),
         "C:\\Icon Files\\letter.ico,2"},
        {"an extension without class", GetFileIconLocation("report.xyz"), ShellIconLocation(1)},
        {"a name without extension", GetFileIconLocation("C:\\README"), ShellIconLocation(1)},
        {"a class without icon", GetFileIconLocation("x.bare"), ""},
        {"a class's toolbox bitmap first", ProgIDIconLocation("Kestro.Tool"),
         "C:\\Tools\\tool.dll,1"},
        {"a class without toolbox bitmap", ProgIDIconLocation("Kestro.Plain"),
         "C:\\Plain\\plain.ico"},
        {"a ProgID without class", ProgIDIconLocation("Kestro.Loose"), "C:\\Loose\\loose.ico,4"},
        {"an unknown ProgID", ProgIDIconLocation("Kestro.None"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
}

// Fills the folder "My Icons" with images and an index for the loading tests. It keeps a reference
// to the TempProgramFolder, which must therefore be declared first and outlive it.
class IconFolder {
public:
    explicit IconFolder(const TempProgramFolder& tmp) : tmp_(tmp) {
        // The two usable images are copies of a shipped icon, read in binary so that their bytes
        // stay intact and they load as real PNG files.
        std::ifstream shipped(SourceProgramFolder() + "/Icons/folder.png", std::ios::binary);
        std::ostringstream png;
        png << shipped.rdbuf();
        tmp.WriteFile("My Icons/zero.png", png.str());
        tmp.WriteFile("My Icons/two.png", png.str());
        tmp.WriteFile("My Icons/notpng.png", "plain text, no image");
        // An icon file: reserved 0, type 1, one image of 32 by 32.
        tmp.WriteFile("My Icons/app.ico", std::string("\0\0\1\0\1\0\x20\x20", 8) +
                                              std::string(14, '\0') + std::string(40, '\x55'));
        // Number 2 stands in two sections with different images, so a lookup that ignored the
        // section would be caught. The blanks around " 2 = two.png " must be trimmed, and entries
        // 5 to 7 name a missing file, a file that is no image, and a path that climbs out of the
        // folder.
        tmp.WriteFile("My Icons/Icons.ini", "; test icons\r\n"
                                            "[Other.dll]\r\n2=zero.png\r\n"
                                            "[Lib.dll]\r\n"
                                            "0=zero.png\r\n"
                                            " 2 = two.png \r\n"
                                            "5=missing.png\r\n"
                                            "6=notpng.png\r\n"
                                            "7=..\\escape.png\r\n");
    }
    // The name need not exist on disk: Lib.dll is only a section of the index, and no such file is
    // written.
    std::string Win(const std::string& name) const { return tmp_.WinPath("My Icons\\" + name); }

private:
    const TempProgramFolder& tmp_;
};

TEST(KyIconLocations, LoadIconToImageReadsTheLocation) {
    TempProgramFolder tmp;
    UseShippedIcons();
    const IconFolder icons(tmp);
    LogCapture log;
    struct Case {
        const char* name;
        std::string location;
        // Used for both the width and the height of the picture.
        int width;
        std::string image; // empty: no icon
        int size;
        // A part of the one log line expected, or null when the case must stay silent.
        const char* logged;
    };
    // A location that the index simply does not know fails without a log line, while an index
    // entry whose image cannot be used is logged. Without a usable number after the comma, icon 0
    // is taken, so "Lib.dll,two" gives zero.png. The same two.png reports size 16 for a picture 16
    // wide and 32 for one 32 wide; the 48 wide picture also ends with 32.
    const std::vector<Case> cases = {
        {"a quoted path with blanks and a number", "\"" + icons.Win("Lib.dll") + "\",2", 16,
         icons.Win("two.png"), 16, nullptr},
        {"the section's name in other letters", icons.Win("lib.DLL") + ",2", 16,
         icons.Win("two.png"), 16, nullptr},
        {"no comma: icon 0", icons.Win("Lib.dll"), 16, icons.Win("zero.png"), 16, nullptr},
        {"not a number: icon 0", icons.Win("Lib.dll") + ",two", 16, icons.Win("zero.png"), 16,
         nullptr},
        {"a wide picture takes the large icon", icons.Win("Lib.dll") + ",2", 32,
         icons.Win("two.png"), 32, nullptr},
        {"an image file is its own icon 0", icons.Win("two.png"), 16, icons.Win("two.png"), 16,
         nullptr},
        {"an icon file", icons.Win("app.ico") + ",0", 48, icons.Win("app.ico"), 32, nullptr},
        {"an image file holds no icon 1", icons.Win("two.png") + ",1", 16, "", 0, nullptr},
        {"a number the index lacks", icons.Win("Lib.dll") + ",9", 16, "", 0, nullptr},
        {"a file the index lacks", icons.Win("None.dll") + ",2", 16, "", 0, nullptr},
        {"an image that is missing", icons.Win("Lib.dll") + ",5", 16, "", 0, "missing.png"},
        {"an image that is no image", icons.Win("Lib.dll") + ",6", 16, "", 0, "notpng.png"},
        {"an image outside the folder", icons.Win("Lib.dll") + ",7", 16, "", 0, "Lib.dll,7"},
        {"a folder without index", tmp.WinPath("Lib.dll") + ",2", 16, "", 0, nullptr},
        {"a comma in the first two characters", "C,", 16, "", 0, nullptr},
        {"nothing", "", 16, "", 0, nullptr},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the counts below belong to this location alone.
        log.lines.clear();
        TPicture picture;
        picture.Width = c.width;
        picture.Height = c.width;
        EXPECT_EQ(LoadIconToImage(picture, 0x00C0FF, c.location), !c.image.empty()) << c.name;
        EXPECT_EQ(picture.IconFile, c.image) << c.name;
        EXPECT_EQ(picture.IconSize, c.size) << c.name;
        // The background asked for is set only along with an icon; after a failure the picture
        // still has its white default.
        EXPECT_EQ(picture.Background, c.image.empty() ? clWhite : 0x00C0FF) << c.name;
        if (c.logged)
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        else
            EXPECT_EQ(log.lines.size(), 0u) << c.name << "\n" << log.All();
    }
}

TEST(KyIconLocations, ImageListsHoldEachLocationOnce) {
    TempProgramFolder tmp;
    UseShippedIcons();
    const IconFolder icons(tmp);
    TImageList images;
    // A small step lets the third icon already reach the point where the list has to grow.
    images.AllocBy = 2;
    TStringList cache;
    // The file is not written until after the steps, so the first attempt to load it fails.
    const std::string late = icons.Win("late.png");
    struct Step {
        const char* name;
        std::string location;
        int index;
        int count;
        int allocBy;
    };
    // The order matters, since index and count build up from step to step. With two images and
    // AllocBy 2, the third image raises AllocBy to 3. The location that cannot be loaded gives -1
    // and leaves the list and the cache as they were.
    const std::vector<Step> steps = {
        {"a first icon", ShellIconLocation(3), 0, 1, 2},
        {"the same location in other letters", AnsiUpperCase(ShellIconLocation(3)), 0, 1, 2},
        {"a second icon", ShellIconLocation(4), 1, 2, 2},
        {"at the growth step the step grows", ShellIconLocation(8), 2, 3, 3},
        {"an icon that cannot be loaded", late, -1, 3, 3},
        {"the first again", ShellIconLocation(3), 0, 3, 3},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(AddIconToImageList(images, cache, s.location), s.index) << s.name;
        EXPECT_EQ(images.Count(), s.count) << s.name;
        // A location's place in the cache is its image's index, so an entry added to one without
        // the other would shift all later icons.
        EXPECT_EQ(cache.Count(), s.count) << s.name << ": the cache keeps step with the images";
        EXPECT_EQ(images.AllocBy, s.allocBy) << s.name;
    }
    tmp.WriteFile("My Icons/late.png", tmp.ReadFile("My Icons/two.png"));
    EXPECT_EQ(AddIconToImageList(images, cache, late), 3) << "a failed location is tried again";
    EXPECT_EQ(images.GetImage(3).IconFile, late);
    // Index 1 came from shell icon 4, which the shipped index maps to folder-open.png.
    EXPECT_EQ(images.GetImage(1).IconFile, GetSystemFolder() + "\\folder-open.png");
    EXPECT_EQ(images.GetImage(0).Background, clWhite);
    EXPECT_EQ(images.GetImage(0).IconSize, 16);
    // Four images are held by now, so 0 to 3 are the valid indexes.
    EXPECT_THROW(images.GetImage(4), EListError);
    EXPECT_THROW(images.GetImage(-1), EListError);
}

} // namespace
