/*
 * Puts the check for a usable templates folder through a chain of changes on disk and switches of
 * TemplatesDir, asking again after each. The cases share one temporary tree and run in order, so
 * each starts from what the earlier ones left.
 */
#include "server/ServerGlobals.h"
#include "server/StaticFiles.h"

#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The answer may be kept once the folder's last change is more than a second old, so the
// folders settle before the changes.
TEST(StaticFiles, TheTemplatesFolderIsUsableExactlyWhileItHoldsAnEntry) {
    TempProgramFolder tmp;
    tmp.WriteFile("Html/index.htm", "x");
    tmp.WriteFile("Other/index.htm", "x");
    tmp.MakeDir("Empty");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    struct Case {
        const char* name;
        const char* folder;
        std::function<void()> change;
        bool usable;
    };
    // The third case empties Html, so the pipe is its only entry in the fourth and stays beside
    // the folder made in the fifth.
    const std::vector<Case> cases = {
        {"a file", "Html", [] {}, true},
        {"asked again", "Html", [] {}, true},
        {"its file gone", "Html", [&] { fs::remove(tmp.Path("Html/index.htm")); }, false},
        {"a pipe alone", "Html", [&] { ASSERT_EQ(mkfifo(tmp.Path("Html/pipe").c_str(), 0600), 0); },
         false},
        {"a folder in it", "Html", [&] { tmp.MakeDir("Html/sub"); }, true},
        {"another folder", "Empty", [] {}, false},
        {"another folder with a file", "Other", [] {}, true},
        {"back to the first", "Html", [] {}, true},
        {"the folder a file", "Html",
         [&] {
             // Html still holds the pipe and the folder sub, so only a recursive removal frees its
             // name for the file.
             fs::remove_all(tmp.Path("Html"));
             tmp.WriteFile("Html", "x");
         },
         false},
        {"the folder gone", "Html", [&] { fs::remove(tmp.Path("Html")); }, false},
    };
    for (const Case& c : cases) {
        c.change();
        TemplatesDir = tmp.WinPath(c.folder);
        EXPECT_EQ(TemplatesFolderUsable(), c.usable) << c.name;
    }
    // TemplatesDir is a global and would otherwise go on naming a folder of this test.
    TemplatesDir.clear();
    EXPECT_FALSE(TemplatesFolderUsable()) << "no folder named";
}

} // namespace
