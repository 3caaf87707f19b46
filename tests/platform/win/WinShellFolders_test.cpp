/*
 * Runs one table of cases through BelowPersonalFolder, which turns a name relative to the personal
 * folder into a full path. A name resolves when its first component equals the last component of
 * the personal folder, letter case included; the path is then the personal folder with the rest of
 * the name behind it. An empty expected string stands for a name that isn't resolved.
 */
#include "platform/win/WinShellFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BelowPersonalFolder, ResolvesOnlyNamesThatStartWithThePersonalFolder) {
    struct Case {
        std::string personal;
        std::string name;
        std::string expected;
    };
    // "Documents\Reports" below "C:\Documents" gives "C:\Documents\Reports": the shared component
    // appears once, not twice.
    const std::vector<Case> cases = {
        {"C:\\Users\\Ann\\Documents", "Documents", "C:\\Users\\Ann\\Documents"},
        {"C:\\Users\\Ann\\Documents", "Documents\\Reports\\2026",
         "C:\\Users\\Ann\\Documents\\Reports\\2026"},
        {"C:\\Users\\Ann\\My Documents", "My Documents\\Letters",
         "C:\\Users\\Ann\\My Documents\\Letters"},
        {"C:\\Documents", "Documents\\Reports", "C:\\Documents\\Reports"},
        // A sibling whose name only begins like the personal folder's.
        {"C:\\Users\\Ann\\Documents", "DocumentsOld\\Reports", ""},
        {"C:\\Users\\Ann\\Documents", "Docs\\Reports", ""},
        {"C:\\Users\\Ann\\Documents", "documents\\Reports", ""},
        {"C:\\Users\\Ann\\Documents", "", ""},
        // No personal folder, one without a parent, or one whose name Windows forbids.
        {"", "Documents", ""},
        {"Documents", "Documents\\Reports", ""},
        {"C:\\Users\\Ann\\", "Reports", ""},
        {"C:\\Users\\Ann\\Do*cs", "Do*cs\\Reports", ""},
        {"C:\\Users\\Ann\\A:B", "A:B\\Reports", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BelowPersonalFolder(c.personal, c.name), c.expected)
            << c.personal << " / " << c.name;
}

} // namespace
