#include "platform/win/PathContainment.h"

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
    folder.WriteFile("root-sibling/file.htm", "x");
    fs::create_directory_symlink(folder.Path("outside"), folder.Path("root/out"));
    fs::create_symlink(folder.Path("root/a/file.htm"), folder.Path("root/link.htm"));
    const std::string root = folder.WinPath("root");
    struct Case {
        const char* name;
        std::string path;
        bool inside;
    };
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
    EXPECT_FALSE(PathLiesInside(folder.WinPath("root\\a\\file.htm"), folder.WinPath("none")));
}

} // namespace
