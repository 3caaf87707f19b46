#include "platform/win/FolderWalkGuard.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The guard's verdict on each entry of the folder's listing, taken from what the listing found,
// and a line for each entry whose verdict differs from the one looked up by its name.
std::map<std::string, FolderWalkGuard::Verdict>
ListedVerdicts(const FolderWalkGuard& guard, const std::string& winFolder, std::string& differing) {
    std::map<std::string, FolderWalkGuard::Verdict> verdicts;
    FolderWalkListing listing;
    if (!listing.List(winFolder)) {
        differing += winFolder + " cannot be listed\n";
        return verdicts;
    }
    for (const FolderWalkListing::Entry& entry : listing.Entries()) {
        const FolderWalkGuard::Verdict verdict = guard.CheckEntry(entry);
        verdicts[entry.Data.cFileName] = verdict;
        if (verdict != guard.CheckEntry(entry.Data.cFileName))
            differing += entry.Data.cFileName + "\n";
    }
    return verdicts;
}

TEST(FolderWalkGuard, LinksBackAndKernelViews) {
    TempProgramFolder folder;
    folder.MakeDir("docs/sub");
    ASSERT_EQ(symlink(folder.Path("docs").c_str(), folder.Path("docs/sub/back").c_str()), 0);
    ASSERT_EQ(symlink("/proc", folder.Path("docs/proc").c_str()), 0);
    const FolderWalkGuard sub(folder.WinPath("docs\\sub"));
    EXPECT_EQ(sub.CheckFolder(), FolderWalkGuard::Admitted);
    EXPECT_EQ(sub.CheckEntry("back"), FolderWalkGuard::LeadsBack);
    const FolderWalkGuard docs(folder.WinPath("docs"));
    EXPECT_EQ(docs.CheckEntry("sub"), FolderWalkGuard::Admitted);
    EXPECT_EQ(docs.CheckEntry("proc"), FolderWalkGuard::KernelView);
    EXPECT_EQ(FolderWalkGuard("C:\\proc").CheckFolder(), FolderWalkGuard::KernelView);

    // The same verdicts from the folders' listings.
    folder.WriteFile("docs/sub/note.txt", "words");
    std::string differing;
    EXPECT_EQ(ListedVerdicts(sub, folder.WinPath("docs\\sub"), differing),
              (std::map<std::string, FolderWalkGuard::Verdict>{
                  {"back", FolderWalkGuard::LeadsBack}, {"note.txt", FolderWalkGuard::Admitted}}));
    EXPECT_EQ(ListedVerdicts(docs, folder.WinPath("docs"), differing),
              (std::map<std::string, FolderWalkGuard::Verdict>{
                  {"proc", FolderWalkGuard::KernelView}, {"sub", FolderWalkGuard::Admitted}}));
    EXPECT_EQ(differing, "");
}

// What the child that mounts reports: empty when the guard saw the kernel's view, "skip" when
// this machine gives it no mount namespace of its own, else what failed.
std::string InChild(const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string report = work();
        const ssize_t written = write(pipeEnds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return report + " (the child did not end cleanly)";
    return report;
}

// /proc bound into a build root or a container's folder is still the kernel's view, and a folder
// bound below itself leads back, whether the guard looks at the entry or at its listing.
TEST(FolderWalkGuard, KernelFileSystemsMountedElsewhere) {
    TempProgramFolder folder;
    folder.MakeDir("root/proc");
    folder.MakeDir("root/sub/again");
    const std::string target = folder.Path("root/proc");
    const std::string report = InChild([&]() -> std::string {
        // Only a refusal of a namespace of our own means this machine cannot run the test; so
        // does a root that is no mount point (a chroot), which cannot be made private.
        const auto refused = [](const char* step, bool rootStep) {
            const int error = errno;
            return error == EPERM || error == EACCES || (rootStep && error == EINVAL)
                       ? std::string("skip")
                       : std::string(step) + ": " + std::strerror(error);
        };
        if (unshare(CLONE_NEWNS) != 0)
            return refused("unshare(CLONE_NEWNS)", false);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return refused("making / private", true);
        if (mount("/proc", target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("binding /proc onto the fixture's folder: ") + std::strerror(errno);
        const FolderWalkGuard root(folder.WinPath("root"));
        const FolderWalkGuard bound(folder.WinPath("root\\proc"));
        if (root.CheckEntry("proc") != FolderWalkGuard::KernelView)
            return "the entry proc of the root is not seen as the kernel's view";
        std::string differing;
        if (ListedVerdicts(root, folder.WinPath("root"), differing)["proc"] !=
            FolderWalkGuard::KernelView)
            return "the listed entry proc of the root is not seen as the kernel's view";
        // A folder bound below itself leads back without a link.
        if (mount(folder.Path("root").c_str(), folder.Path("root/sub/again").c_str(), nullptr,
                  MS_BIND, nullptr) != 0)
            return std::string("binding the root below itself: ") + std::strerror(errno);
        const FolderWalkGuard sub(folder.WinPath("root\\sub"));
        if (ListedVerdicts(sub, folder.WinPath("root\\sub"), differing)["again"] !=
            FolderWalkGuard::LeadsBack)
            return "the listed folder bound below itself does not lead back";
        if (!differing.empty())
            return "listed verdicts differ for " + differing;
        if (bound.CheckFolder() != FolderWalkGuard::KernelView)
            return "the bound folder is not seen as the kernel's view";
        return "";
    });
    if (report == "skip")
        GTEST_SKIP() << "this machine refuses a mount namespace of our own";
    EXPECT_EQ(report, "");
}

} // namespace
