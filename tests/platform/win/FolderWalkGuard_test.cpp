#include "platform/win/FolderWalkGuard.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
}

// /proc bound into a build root or a container's folder is still the kernel's view.
TEST(FolderWalkGuard, KernelFileSystemsMountedElsewhere) {
    TempProgramFolder folder;
    folder.MakeDir("root/proc");
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("/proc", folder.Path("root/proc").c_str(), nullptr, MS_BIND, nullptr))
            _exit(77); // no mount namespace here
        const FolderWalkGuard root(folder.WinPath("root"));
        const FolderWalkGuard bound(folder.WinPath("root\\proc"));
        _exit(root.CheckEntry("proc") == FolderWalkGuard::KernelView &&
                      bound.CheckFolder() == FolderWalkGuard::KernelView
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
