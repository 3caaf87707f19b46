/*
 * Exercises template reading, the check that a template lies inside a root folder, and page
 * rendering with an include, all against real files that change between calls. One temporary
 * folder serves the whole suite, so changes made by one test stay on disk; the tests avoid clashes
 * by working on different files. The usual pattern is to call twice on an untouched file, change
 * it, then call again and expect the new state with no wait.
 */
#include "server/TDWP.h"
#include "server/TemplateFiles.h"

#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kMost = 1 << 20;

// Files are only kept once their last change is more than a second old: the folder is made
// once and left to settle before the first test.
class TemplateFiles : public testing::Test {
protected:
    // Each change case gets a file of its own because the changes are destructive. The 1100 ms
    // pause takes every file past the one-second age.
    static void SetUpTestSuite() {
        folder_ = new TempProgramFolder();
        for (const char* name : {"inPlace", "renamed", "emptied", "deleted", "folder", "grown"})
            folder_->WriteFile(std::string("files/") + name + ".htm", "old text");
        folder_->WriteFile("Html/FIND/main.htm", "find");
        folder_->WriteFile("Html/LOGIN/main.htm", "login");
        folder_->WriteFile("Html/GETDOC/main.htm", "doc");
        folder_->WriteFile("Html/SHOW/main.htm", "show <%InsHtml(\"part.htm\")%>");
        folder_->WriteFile("Html/SHOW/part.htm", "part one");
        // Has the same file name as the templates, so Html/FIND/main.htm still exists once FIND
        // links here, and a false answer cannot come from a missing file.
        folder_->WriteFile("outside/main.htm", "secret");
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string Read(const std::string& relative) {
        const std::shared_ptr<const std::string> content =
            ReadTemplateFile(folder_->WinPath(relative), kMost);
        return content ? *content : "<none>";
    }
    static bool Inside(const std::string& relative) {
        return TemplateLiesInside(folder_->WinPath(relative), folder_->WinPath("Html"));
    }

    static TempProgramFolder* folder_;
};

TempProgramFolder* TemplateFiles::folder_ = nullptr;

TEST_F(TemplateFiles, AnUnchangedFileIsReadAsItIsAndEveryChangeIsSeenAtOnce) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"inPlace",
         [](const std::string& path) {
             // Opening for both input and output does not truncate. The new text is 8 bytes like
             // the old, so the size gives no hint of the change.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file << "new text";
         },
         "new text"},
        {"renamed",
         [](const std::string& path) {
             // The temporary stream is closed at the end of this statement, so the text is on disk
             // before the rename puts a different file of equal size under the old name.
             std::ofstream(path + ".tmp") << "new text";
             fs::rename(path + ".tmp", path);
         },
         "new text"},
        {"emptied", [](const std::string& path) { fs::resize_file(path, 0); }, ""},
        {"deleted", [](const std::string& path) { fs::remove(path); }, "<none>"},
        {"folder",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         "<none>"},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "!"; },
         "old text!"},
    };
    for (const Case& c : cases) {
        const std::string relative = std::string("files/") + c.name + ".htm";
        EXPECT_EQ(Read(relative), "old text") << c.name;
        EXPECT_EQ(Read(relative), "old text") << c.name << ", read again";
        c.change(folder_->Path(relative));
        EXPECT_EQ(Read(relative), c.after) << c.name;
    }
}

// No pause separates the writes, and "v1", "v2" and "v3" are equally long, so neither size nor a
// coarse timestamp need differ between them.
TEST_F(TemplateFiles, AFreshFileIsSeenThroughEveryWriteWithinOneTick) {
    const std::vector<std::string> versions = {"v1", "v2", "v3", "", "v4"};
    for (const std::string& version : versions) {
        folder_->WriteFile("fresh.htm", version);
        EXPECT_EQ(Read("fresh.htm"), version);
    }
    EXPECT_EQ(Read("missing.htm"), "<none>");
    // One byte over the limit, 1048577 against 1048576, gives no content at all rather than a
    // shortened text.
    folder_->WriteFile("large.htm", std::string(kMost + 1, 'x'));
    EXPECT_EQ(Read("large.htm"), "<none>") << "larger than asked";
}

TEST_F(TemplateFiles, AFolderOrFileTurnedIntoALinkOutsideIsNoLongerInside) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"command folder linked outside", "Html/FIND/main.htm",
         [] {
             fs::rename(folder_->Path("Html/FIND"), folder_->Path("moved"));
             fs::create_directory_symlink(folder_->Path("outside"), folder_->Path("Html/FIND"));
         }},
        {"file linked outside", "Html/LOGIN/main.htm",
         [] {
             fs::remove(folder_->Path("Html/LOGIN/main.htm"));
             fs::create_symlink(folder_->Path("outside/main.htm"),
                                folder_->Path("Html/LOGIN/main.htm"));
         }},
        {"folder moved outside and linked back", "Html/GETDOC/main.htm",
         [] {
             // The file itself stays the same and only its real location changes, so the answer
             // has to come from resolving the path.
             fs::rename(folder_->Path("Html/GETDOC"), folder_->Path("outside/GETDOC"));
             fs::create_directory_symlink(folder_->Path("outside/GETDOC"),
                                          folder_->Path("Html/GETDOC"));
         }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Inside(c.file)) << c.name;
        EXPECT_TRUE(Inside(c.file)) << c.name << ", asked again";
        c.change();
        EXPECT_FALSE(Inside(c.file)) << c.name;
        // The repeated question checks that the refusal holds as well as the earlier acceptance
        // did.
        EXPECT_FALSE(Inside(c.file)) << c.name << ", asked again";
    }
    EXPECT_FALSE(Inside("Html/NONE/main.htm"));
    EXPECT_FALSE(
        TemplateLiesInside(folder_->WinPath("outside/main.htm"), folder_->WinPath("Html")));
}

TEST_F(TemplateFiles, AnEditedIncludeShowsOnTheNextPage) {
    TStringList pageData;
    pageData.Add("Host intranet:1010");
    const auto render = [&] {
        // A new engine for each page means that nothing held in an earlier engine object can
        // supply the text.
        TDWP engine;
        std::string page;
        EXPECT_EQ(engine.Process(pageData, folder_->WinPath("Html\\SHOW\\main.htm"), page),
                  TDWP::Rendered);
        return page;
    };
    EXPECT_EQ(render(), "show part one");
    EXPECT_EQ(render(), "show part one");
    // Only the include changes here while main.htm stays as it was; the later step does the
    // reverse, so each file's change is seen separately.
    folder_->WriteFile("Html/SHOW/part.htm", "part two");
    EXPECT_EQ(render(), "show part two");
    folder_->WriteFile("Html/SHOW/main.htm", "shown <%InsHtml(\"part.htm\")%>");
    EXPECT_EQ(render(), "shown part two");
}

} // namespace
