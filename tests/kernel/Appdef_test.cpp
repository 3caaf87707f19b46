/*
 * Checks how a definition text of "key=value" lines becomes the program's global settings: vendor,
 * name, version, registry root and program folder. InitTextValue picks single values out of such a
 * text, and LoadProgramDefinition fills the globals and may then replace ProgramDir by a Path
 * value from the registry. The globals keep their values between calls, so the order of the loads
 * matters in both tests of LoadProgramDefinition.
 */
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace {

// SOFTWARE followed by the Vendor, Name and Version of the text in ProgramFolderFromThePathValue;
// a change to one of them there must be made here too.
const std::string kKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

TEST(InitTextValue, FirstLineOfTheKeyIgnoringCase) {
    struct Case {
        const char* name;
        std::string text, key, value;
    };
    // A line is split at its first equals sign, so "Alias=C:\a=b.ini" gives "C:\a=b.ini", and
    // "Name =A" has the key "Name " with its blank, which does not match "Name".
    const Case cases[] = {
        {"plain", "Vendor=Ombrelux\nName=X", "Name", "X"},
        {"key case", "vendor=Ombrelux", "Vendor", "Ombrelux"},
        {"first line wins", "Name=A\nName=B", "Name", "A"},
        {"CR LF lines", "Name=A\r\nVersion=4\r\n", "Version", "4"},
        {"value keeps its equals", "Alias=C:\\a=b.ini", "Alias", "C:\\a=b.ini"},
        {"missing", "Name=A", "Version", ""},
        {"blank before equals is part of the key", "Name =A", "Name", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InitTextValue(c.text, c.key), c.value) << c.name;
}

TEST(LoadProgramDefinition, RootKeyAndCompleteness) {
    TempProgramFolder folder;
    struct Case {
        const char* name;
        std::string text;
        HKEY root;
        bool complete;
    };
    // The key is found in any letter case but the value must be exactly HKCU; anything else, even
    // no value, gives HKLM. The root is set for an incomplete text as well.
    const Case cases[] = {
        {"HKLM", "Vendor=V\nName=N\nVersion=1\nUserRegKey=HKLM", HKEY_LOCAL_MACHINE, true},
        {"HKCU exact", "Vendor=V\nName=N\nVersion=1\nuserregkey=HKCU", HKEY_CURRENT_USER, true},
        {"hkcu is not HKCU", "Vendor=V\nName=N\nVersion=1\nUserRegKey=hkcu", HKEY_LOCAL_MACHINE,
         true},
        {"no version", "Vendor=V\nName=N\nUserRegKey=HKCU", HKEY_CURRENT_USER, false},
        {"empty", "", HKEY_LOCAL_MACHINE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadProgramDefinition(c.text), c.complete) << c.name;
        EXPECT_EQ(AppRootKey, c.root) << c.name;
        EXPECT_EQ(KernelInitText, c.text) << c.name;
    }
    // The loop ends with the empty text, which must not leave the version 1 of an earlier case
    // behind.
    EXPECT_TRUE(AppVersion.empty());
}

TEST(LoadProgramDefinition, ProgramFolderFromThePathValue) {
    TempProgramFolder folder;
    const std::string initText =
        "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM";
    ProgramDir = "C:\\from\\entry";
    ASSERT_TRUE(LoadProgramDefinition(initText));
    EXPECT_EQ(ProgramDir, "C:\\from\\entry") << "no Path: the entry's folder stays";
    EXPECT_EQ(ProgramKey(), kKey);

    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kKey, "Path", ""), 1);
    LoadProgramDefinition(initText);
    EXPECT_EQ(ProgramDir, "C:\\from\\entry") << "an empty Path counts as none";

    // The trailing backslash is dropped, so "\\name" can be appended to ProgramDir without
    // doubling it.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kKey, "Path", "D:\\Kestrova\\"), 1);
    LoadProgramDefinition(initText);
    EXPECT_EQ(ProgramDir, "D:\\Kestrova");
}

} // namespace
