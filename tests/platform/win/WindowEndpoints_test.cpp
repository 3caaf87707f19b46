// Window messages between two real processes over the runtime folder's sockets.
#include "platform/net/LocalSockets.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/WinMessages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Both are ordinary messages to the sender; the peer answers them specially. kRename makes it give
// its window the caption "renamed", kQuit makes it end with exit status 0.
constexpr UINT kRename = WM_USER + 0x7E;
constexpr UINT kQuit = WM_USER + 0x7F;

// Lists the window sockets now in the runtime folder, told from its other entries by the leading
// 'w'. The directory order is unspecified, so callers take element 0 only while a single window is
// published.
std::vector<std::string> Endpoints() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(RuntimeFolderPath()))
        if (entry.path().filename().string()[0] == 'w')
            names.push_back(entry.path().filename().string());
    return names;
}

// Builds the line the peer prints once its window procedure has run a message. Got(0x703, 5, -7)
// is "got 1795 5 -7 main"; the number is decimal, and the closing "main" tells that it ran on the
// main loop.
std::string Got(UINT message, WPARAM wParam, LPARAM lParam) {
    return "got " + std::to_string(message) + " " + std::to_string(wParam) + " " +
           std::to_string(lParam) + " main";
}

// A peer process showing one window of class TFMain. Declare it after the TempProgramFolder, so
// that the peer is destroyed before the folder it publishes in.
struct ShownWindow {
    explicit ShownWindow(const std::string& caption)
        : peer({KESTRO_WINDOW_PEER, "window", "TFMain", caption}) {
        // Blocks until the peer reports, so the window can be looked up right after construction.
        // It also consumes this line, which leaves the first message's line as the next one to
        // read.
        ready = peer.ReadLine() == "ready";
    }
    PeerProcess peer;
    bool ready = false;
};

TEST(WindowEndpoints, AnotherProcessWindowIsFoundPostedToAndSentTo) {
    TempProgramFolder folder;
    ShownWindow shown("Intranet Kestrova");
    ASSERT_TRUE(shown.ready);
    HWND window = FindWindowA("TFMain", "Intranet Kestrova");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA("TFMain", "Intranet Kestrova"), window) << "one handle per window";
    // A null class or caption matches any window, so each half of the name alone finds the same
    // handle.
    EXPECT_EQ(FindWindowA("TFMain", nullptr), window);
    EXPECT_EQ(FindWindowA(nullptr, "Intranet Kestrova"), window);
    EXPECT_EQ(FindWindowA("TFMain", "Other"), nullptr);
    EXPECT_EQ(FindWindowA("TFMAIN", "Intranet Kestrova"), nullptr) << "names match exactly";
    EXPECT_TRUE(IsWindow(window));

    EXPECT_TRUE(PostMessageA(window, 0x703, 5, -7));
    EXPECT_EQ(shown.peer.ReadLine(), Got(0x703, 5, -7)) << "run on the receiver's main loop";
    // The peer's procedure returns twice the message number, here 3588, which proves that the
    // result travelled back rather than a mere success flag.
    EXPECT_EQ(SendMessageA(window, 0x702, 1, 2), 0x702 * 2) << "the procedure's result";
    EXPECT_EQ(shown.peer.ReadLine(), Got(0x702, 1, 2));
    // Only the system's own messages cross processes.
    EXPECT_FALSE(PostMessageA(window, 0x10, 0, 0));
    EXPECT_EQ(SendMessageA(window, 0x8000, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The peer's lines arrive in order. Had 0x10 or 0x8000 run, its line would be read here in
    // place of the one for 0x700.
    EXPECT_TRUE(PostMessageA(window, 0x700, 0, 0));
    EXPECT_EQ(shown.peer.ReadLine(), Got(0x700, 0, 0)) << "the refused ones never ran";

    // A new caption publishes the window anew; a waiter keeps waiting.
    std::thread waiter([window] { WaitForWindowGone(window); });
    EXPECT_EQ(SendMessageA(window, kRename, 0, 0), static_cast<LRESULT>(kRename) * 2);
    EXPECT_EQ(shown.peer.ReadLine(), Got(kRename, 0, 0));
    // Reading this line before the lookups makes sure the new caption is in force; the line for
    // the message itself comes first.
    EXPECT_EQ(shown.peer.ReadLine(), "renamed");
    EXPECT_EQ(FindWindowA("TFMain", "renamed"), window);
    EXPECT_EQ(FindWindowA("TFMain", "Intranet Kestrova"), nullptr);
    // The renamed window has one socket, so the one published under the old caption is gone.
    EXPECT_EQ(Endpoints().size(), 1u);
    EXPECT_TRUE(PostMessageA(window, 0x701, 0, 0));
    EXPECT_EQ(shown.peer.ReadLine(), Got(0x701, 0, 0)) << "the rename was no end of the window";

    EXPECT_TRUE(PostMessageA(window, kQuit, 0, 0));
    // Returns only if the waiter notices the window's end; it must have slept through the rename
    // above, which replaced the socket.
    waiter.join();
    EXPECT_EQ(shown.peer.Wait(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageA(window, 0x700, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(FindWindowA("TFMain", nullptr), nullptr);
    EXPECT_TRUE(Endpoints().empty()) << "a destroyed window takes its socket away";
}

TEST(WindowEndpoints, TheSocketOfAKilledProcessCountsAsNoWindowAndIsRemoved) {
    TempProgramFolder folder;
    {
        ShownWindow shown("Intranet Kestrova");
        ASSERT_TRUE(shown.ready);
        HWND window = FindWindowA("TFMain", "Intranet Kestrova");
        ASSERT_NE(window, nullptr);
        shown.peer.Kill();
        // Waiting first makes sure the process is really gone before its socket is probed. A
        // killed peer yields -1 instead of an exit status.
        EXPECT_EQ(shown.peer.Wait(), -1);
        EXPECT_EQ(Endpoints().size(), 1u) << "a killed process leaves its socket behind";
        // The lookup itself clears up: it finds the socket by name, gets no living window behind
        // it and removes it, which the next line checks.
        EXPECT_EQ(FindWindowA("TFMain", "Intranet Kestrova"), nullptr);
        EXPECT_TRUE(Endpoints().empty());
        EXPECT_EQ(SendMessageA(window, 0x702, 0, 0), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
    // The second round kills the peer while a thread is waiting on its window. The block above has
    // ended the first peer, so this is the only window of that name.
    ShownWindow shown("Intranet Kestrova");
    ASSERT_TRUE(shown.ready);
    HWND window = FindWindowA("TFMain", "Intranet Kestrova");
    ASSERT_NE(window, nullptr);
    std::thread waiter([window] { WaitForWindowGone(window); });
    shown.peer.Kill();
    waiter.join(); // the end of the process ends the wait
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(Endpoints().empty());
}

TEST(WindowEndpoints, WaitersThatGaveUpHoldNoDescriptorOfTheWindow) {
    TempProgramFolder folder;
    ShownWindow shown("Intranet Kestrova");
    ASSERT_TRUE(shown.ready);
    HWND window = FindWindowA("TFMain", "Intranet Kestrova");
    ASSERT_NE(window, nullptr);
    const std::string descriptors = "/proc/" + std::to_string(shown.peer.Pid()) + "/fd";
    // Each call reads the directory afresh and counts one entry per descriptor the peer has open
    // at that moment.
    auto count = [&] {
        return std::distance(fs::directory_iterator(descriptors), fs::directory_iterator());
    };
    // The window answers its connections in turn: once a message ran, FindWindowA's look at
    // the window has been let go, so the count starts from the window's own descriptors.
    ASSERT_TRUE(PostMessageA(window, 0x700, 99, 0));
    // The parameter 99 keeps this line distinct from those of the loop below, which uses 0 to 3.
    ASSERT_EQ(shown.peer.ReadLine(), Got(0x700, 99, 0));
    const auto before = count();
    const int runtime = OpenRuntimeFolder();
    ASSERT_GE(runtime, 0);
    const std::string name = Endpoints()[0];
    // A watch as the waiter sends it ("KWM1", kind 3), then a message: the window answers its
    // connections in turn, so once the message ran the watch is held.
    const uint32_t watch[8] = {0x4B574D31, 3};
    // Holds the newest watch. Each pass closes the previous one before connecting again, so after
    // four passes three watches have given up and one is still open.
    int last = -1;
    for (int i = 0; i < 4; ++i) {
        LocalClose(last);
        last = LocalConnect(runtime, name, 5000);
        ASSERT_TRUE(LocalSendAll(last, watch, sizeof watch));
        ASSERT_TRUE(PostMessageA(window, 0x700, static_cast<WPARAM>(i), 0));
        ASSERT_EQ(shown.peer.ReadLine(), Got(0x700, static_cast<WPARAM>(i), 0));
    }
    // A connection the window has just answered may still be open for a moment, in either
    // count; the watches that gave up are what must not stay.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // With 10 descriptors before, the limit is 11. A window that kept every watch would stay at 14
    // or more and run into the deadline.
    while (count() > before + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LE(count(), before + 1) << "only the waiter still waiting is held";
    // Closed only after the count, since the allowance of one extra descriptor is for this watch.
    LocalClose(last);
    close(runtime);
}

TEST(WindowEndpoints, AMessageFromAnotherUserIsDropped) {
    if (geteuid() != 0)
        GTEST_SKIP() << "sending as another user needs root to switch users";
    TempProgramFolder folder;
    ShownWindow shown("Intranet Kestrova");
    ASSERT_TRUE(shown.ready);
    ASSERT_EQ(Endpoints().size(), 1u);
    const std::string name = Endpoints()[0];
    // The runtime folder admits nobody else, so the other user gets the socket through a link
    // in a folder open to all, with the socket opened to all.
    char linkFolder[] = "/tmp/kestro-link-XXXXXX";
    ASSERT_NE(mkdtemp(linkFolder), nullptr);
    // mkdtemp creates the folder with mode 0700, so the other user couldn't reach the socket in it
    // without this.
    chmod(linkFolder, 0755);
    const std::string link = std::string(linkFolder) + "/" + name;
    // A hard link names the same socket, so the chmod below opens the socket itself. It works only
    // within one file system. The leading :: is needed because the local string hides the
    // function.
    ASSERT_EQ(::link((RuntimeFolderPath() + "/" + name).c_str(), link.c_str()), 0);
    chmod(link.c_str(), 0666);
    const int result = RunUnprivileged([&] {
        const int linked = open(linkFolder, O_RDONLY | O_DIRECTORY);
        const int socket = LocalConnect(linked, name, 5000);
        if (socket < 0)
            return 1;
        // On a little-endian machine these bytes are the word 0x4B574D31 that also begins a watch,
        // and the size is the same 32 bytes. The request is thus well-formed at its start, and the
        // sender is what differs.
        char request[32] = {'1', 'M', 'W', 'K'};
        char reply[16];
        LocalSendAll(socket, request, sizeof request);
        return LocalReceiveAll(socket, reply, sizeof reply) ? 2 : 0;
    });
    // The link has to go first, as rmdir removes only an empty folder.
    unlink(link.c_str());
    rmdir(linkFolder);
    EXPECT_EQ(result, 0) << "1: no connection, 2: an answer came";
    // The peer's log comes over the same output as its message lines, so this line must be read
    // before the next Got. rfind with position 0 tests for a prefix.
    EXPECT_EQ(shown.peer.ReadLine().rfind("log: A window message from user 65534", 0), 0u);
    HWND window = FindWindowA("TFMain", "Intranet Kestrova");
    EXPECT_TRUE(PostMessageA(window, 0x700, 0, 0));
    EXPECT_EQ(shown.peer.ReadLine(), Got(0x700, 0, 0)) << "only this user's message ran";
}

TEST(WindowEndpoints, AWindowSocketOfAnotherUserIsNeverTalkedTo) {
    if (geteuid() != 0)
        GTEST_SKIP() << "listening as another user needs root to switch users";
    TempProgramFolder folder;
    char shared[] = "/tmp/kestro-foreign-XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    chmod(shared, 0777);
    // The child sends one byte over "ready" once it has tried to listen. Nothing is ever written
    // to "done": the child blocks reading it until the parent closes its end.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const std::string name = "w" + RuntimeNameHash("TFMain") + "-" + RuntimeNameHash("Kestrova");
    const pid_t child = fork();
    if (child == 0) {
        // If the child kept its own copy of the write end, its read below would never see the end
        // of the pipe.
        close(done[1]);
        // The group has to change first, because a process that has given up root may no longer
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        const int folderFd = open(shared, O_RDONLY | O_DIRECTORY);
        // The child's process id is part of the socket name; the parent rebuilds the same name
        // from the result of fork.
        const std::string own = name + "-" + std::to_string(getpid()) + "-16";
        const char listening = LocalListen(folderFd, own) >= 0 ? 'y' : 'n';
        if (write(ready[1], &listening, 1) != 1)
            _exit(1);
        char never;
        (void)!read(done[0], &never, 1);
        // _exit leaves without running the exit handlers and stream flushes that the child copied
        // from the test process.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(done[0]);
    char listening = 0;
    ASSERT_EQ(read(ready[0], &listening, 1), 1);
    ASSERT_EQ(listening, 'y');
    // Only root could put it there; this user's side still refuses to talk to it.
    const int made = OpenRuntimeFolder();
    ASSERT_GE(made, 0);
    close(made);
    const std::string own = name + "-" + std::to_string(child) + "-16";
    // A hard link keeps the socket's owner, so the lookup meets a fitting name that belongs to
    // user 65534.
    ASSERT_EQ(
        link((std::string(shared) + "/" + own).c_str(), (RuntimeFolderPath() + "/" + own).c_str()),
        0);
    LogCapture log;
    EXPECT_EQ(FindWindowA("TFMain", "Kestrova"), nullptr);
    EXPECT_EQ(log.Count("is held by user 65534"), 1u) << log.All();
    // This ends the child's read and lets it exit. It has to come before waitpid, which would
    // otherwise wait forever.
    close(done[1]);
    close(ready[0]);
    close(ready[1]);
    waitpid(child, nullptr, 0);
    fs::remove_all(shared);
}

TEST(WindowEndpoints, AnUnsafeRuntimeFolderIsNeverUsed) {
    // "make" puts something unacceptable at the runtime folder's path, and "logged" is the reason
    // expected in the log. "needsRoot" marks a case that is left out unless the test runs as root.
    struct Case {
        const char* name;
        std::function<void(const std::string& run)> make;
        const char* logged;
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"a link to a private folder",
         [](const std::string& run) {
             fs::create_directory(run + "-real");
             // The target is private and the user's own, so being a link is the only reason left
             // for refusal.
             chmod((run + "-real").c_str(), 0700);
             fs::create_directory_symlink(run + "-real", run);
         },
         "it is no real folder"},
        {"group-readable",
         [](const std::string& run) {
             fs::create_directory(run);
             // chmod isn't subject to the umask, so the mode is exactly the one the expected log
             // text quotes.
             chmod(run.c_str(), 0750);
         },
         "others may use it (mode 0750)"},
        {"open to all",
         [](const std::string& run) {
             fs::create_directory(run);
             chmod(run.c_str(), 0777);
         },
         "others may use it (mode 0777)"},
        {"a file", [](const std::string& run) { std::ofstream(run) << "not a folder\n"; },
         "it is no real folder"},
        {"another user's",
         [](const std::string& run) {
             fs::create_directory(run);
             // With mode 0700 the owner alone is wrong, which separates this case from the two
             // about modes.
             chmod(run.c_str(), 0700);
             if (chown(run.c_str(), 65534, 65534) != 0)
                 ADD_FAILURE() << "chown";
         },
         "it belongs to user 65534", true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0)
            continue;
        TempProgramFolder folder;
        fs::create_directories(folder.RegistryDir());
        // Has to run before anything opens the runtime folder, so that the first use already meets
        // the prepared path.
        c.make(RuntimeFolderPath());
        LogCapture log;
        EXPECT_EQ(OpenRuntimeFolder(), -1) << c.name;
        HWND window = CreateTopLevelWindow("TFLocal", c.name, nullptr);
        EXPECT_NE(window, nullptr) << c.name << ": still a window of this process";
        EXPECT_EQ(FindWindowA("TFMain", nullptr), nullptr) << c.name;
        // A window of this process is found without any socket, even though publishing it failed.
        EXPECT_EQ(FindWindowA("TFLocal", c.name), window) << c.name;
        // Without this the window would live on into the next case, beyond the folder it was
        // created under.
        DestroyMessageWindow(window);
        // Opening, creating and looking up all meet the same folder, yet the reason is logged
        // once, not once per call.
        EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        EXPECT_EQ(log.Count("is not published to other processes"), 1u) << c.name;
        // Nor is the single-instance lock taken there.
        PeerProcess locker({KESTRO_WINDOW_PEER, "lock", "SOFTWARE\\Ombrelux"});
        // The peer reports a lock it couldn't take in words and by exit status 4, rather than
        // going on without one.
        EXPECT_EQ(locker.ReadLine(), "unavailable") << c.name;
        EXPECT_EQ(locker.Wait(), 4) << c.name;
    }
}

} // namespace
