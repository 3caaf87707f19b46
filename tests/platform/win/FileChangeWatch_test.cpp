// Change tokens of real files in a temporary folder, changed by this process and by child
// processes: every kind of change gives another token at the next check, a file of the folder
// that nobody touched keeps its token, a folder that is removed, moved or not made yet falls
// back to the file's stamp and is watched again once it is back, files of several folders
// checked in turn keep their tokens, and a child of fork that checks files itself takes no
// change from its parent.
#include "platform/win/FileChangeWatch.h"

#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Token(const std::string& path) {
    std::string token;
    AppendFileChangeToken(path.c_str(), token);
    return token;
}

void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The registry's way: a temporary file renamed over the old one.
void Replace(const std::string& path, const std::string& content) {
    Write(path + ".tmp", content);
    fs::rename(path + ".tmp", path);
}

// Runs change in a child process, waited for.
bool InChild(const std::function<void()>& change) {
    const pid_t child = fork();
    if (child == 0) {
        change();
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST(FileChangeWatch, EveryChangeOfAnyProcessGivesANewTokenAndNothingElseDoes) {
    TempProgramFolder tmp;
    tmp.MakeDir("watched");
    const std::string file = tmp.Path("watched/hive.reg");
    const std::string other = tmp.Path("watched/other.reg");
    Write(file, "first");
    Write(other, "other");
    struct Case {
        const char* name;
        bool inChild;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"replaced by another process", true, [&] { Replace(file, "second"); }},
        {"replaced here", false, [&] { Replace(file, "third"); }},
        {"written in place by another process", true,
         [&] { std::ofstream(file, std::ios::app) << "more"; }},
        {"attributes changed by another process", true,
         [&] { fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1)); }},
        {"removed by another process", true, [&] { fs::remove(file); }},
        {"made again by another process", true, [&] { Write(file, "again"); }},
    };
    std::vector<std::string> seen = {Token(file)};
    for (const Case& c : cases) {
        const std::string otherBefore = Token(other);
        EXPECT_EQ(Token(file), seen.back()) << c.name << ": unchanged before";
        if (c.inChild)
            ASSERT_TRUE(InChild(c.change)) << c.name;
        else
            c.change();
        const std::string now = Token(file);
        EXPECT_NE(now, seen.back()) << c.name;
        EXPECT_EQ(Token(file), now) << c.name << ": unchanged after";
        EXPECT_EQ(Token(other), otherBefore) << c.name << ": the other file";
        seen.push_back(now);
    }
}

TEST(FileChangeWatch, AFolderThatIsNotThereOrGoesIsWatchedAgainOnceItIsBack) {
    TempProgramFolder tmp;
    const std::string folder = tmp.Path("later");
    const std::string file = folder + "/hive.reg";
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"the folder made with the file",
         [&] {
             fs::create_directory(folder);
             Write(file, "made");
         }},
        {"the file replaced", [&] { Replace(file, "replaced"); }},
        {"the folder removed", [&] { fs::remove_all(folder); }},
        {"a folder made in its place",
         [&] {
             fs::create_directory(folder);
             Write(file, "new folder");
         }},
        {"the folder moved away and another put in its place",
         [&] {
             fs::rename(folder, tmp.Path("moved"));
             fs::create_directory(folder);
             Write(file, "other folder");
         }},
        {"the file of the new folder replaced", [&] { Replace(file, "again"); }},
    };
    std::vector<std::string> seen = {Token(file)};
    for (const Case& c : cases) {
        c.change();
        const std::string now = Token(file);
        EXPECT_NE(now, seen.back()) << c.name;
        EXPECT_EQ(Token(file), now) << c.name << ": unchanged after";
        seen.push_back(now);
    }
}

// The registry's folder and the zones' are checked in turn by every search: a check in one
// folder leaves the others' tokens as they were, and each still sees its own changes.
TEST(FileChangeWatch, FilesOfSeveralFoldersCheckedInTurnKeepTheirTokens) {
    TempProgramFolder tmp;
    std::vector<std::string> files;
    for (const char* name : {"registry", "zone1", "zone2", "zone3"}) {
        tmp.MakeDir(name);
        files.push_back(tmp.Path(std::string(name) + "/database.ini"));
        Write(files.back(), name);
    }
    std::vector<std::string> tokens;
    for (const std::string& file : files)
        tokens.push_back(Token(file));
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(Token(files[i]), tokens[i]) << files[i] << ", round " << round;
    for (size_t changed = 0; changed < files.size(); ++changed) {
        ASSERT_TRUE(InChild([&] { Replace(files[changed], "changed"); }));
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string now = Token(files[i]);
            if (i == changed)
                EXPECT_NE(now, tokens[i]) << files[i] << " was replaced";
            else
                EXPECT_EQ(now, tokens[i]) << files[i] << " after " << files[changed];
            tokens[i] = now;
        }
    }
}

// More folders than are watched at once: the watch of the one checked longest ago is given
// up, and a change made while it had none is still seen.
TEST(FileChangeWatch, MoreFoldersThanWatchedStillSeeEveryChange) {
    TempProgramFolder tmp;
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "zone" + std::to_string(i);
        tmp.MakeDir(name);
        files.push_back(tmp.Path(name + "/database.ini"));
        Write(files.back(), name);
    }
    std::vector<std::string> tokens;
    for (const std::string& file : files)
        tokens.push_back(Token(file));
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(InChild([&] { Replace(files[i], "changed"); }));
        EXPECT_NE(Token(files[i]), tokens[i]) << files[i];
    }
}

// A child of fork shares its parent's inotify instance: were it to read the events, the
// parent would never see the changes they tell.
TEST(FileChangeWatch, AChildThatChecksTakesNoChangeFromItsParent) {
    TempProgramFolder tmp;
    tmp.MakeDir("watched");
    const std::string file = tmp.Path("watched/hive.reg");
    Write(file, "first");
    const std::string before = Token(file);
    ASSERT_TRUE(InChild([&] {
        Replace(file, "second");
        const std::string first = Token(file);
        Replace(file, "third");
        if (Token(file) == first)
            _exit(1);
    }));
    EXPECT_NE(Token(file), before);
}

} // namespace
