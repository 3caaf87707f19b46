/*
 * Tests the COM object behind KyComDS4.KyFindHandler, whose InvokeCommand finds an installed
 * desktop program through the registry and starts it. The fixture registers the server library and
 * opens a FIFO, which must have its reader before a program starts. Install puts a shell script in
 * the program's place and registers its folder; the script reports to the FIFO, and StartedLine
 * picks the report up. The last two tests cover calls with nothing to start and interface methods
 * that do no work.
 */
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/ShellInterfaces.h"
#include "platform/win/WinPaths.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kProfessional = "SOFTWARE\\Ombrelux\\KestroDesk Professional\\";
const char* const kStandard = "SOFTWARE\\Ombrelux\\KestroDesk Standard\\";

class FindHandler : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterServerLibrary(TestLibraryWinPath(KESTRO_COMDS4_LIBRARY)), S_OK);
        ASSERT_EQ(mkfifo(folder_.Path("started.fifo").c_str(), 0600), 0);
        // Without O_NONBLOCK this open would wait for a writer. With the reader in place, the
        // script's own open for writing does not block.
        fifo_ = open(folder_.Path("started.fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fifo_, 0);
    }
    // Also runs after a failed SetUp, when fifo_ may still be -1 and close merely fails.
    void TearDown() override { close(fifo_); }

    // A desktop program in its own folder that tells the fifo its name and working folder.
    void Install(const std::string& key, const std::string& name) {
        // For pro45 the script writes one line: pro45, a space and the folder it runs in.
        folder_.WriteFile(name + "/kestro.exe", "#!/bin/sh\necho \"" + name + " $(pwd)\" > '" +
                                                    folder_.Path("started.fifo") + "'\n");
        chmod(folder_.Path(name + "/kestro.exe").c_str(), 0700);
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, "Path", folder_.WinPath(name)), 1);
    }

    // The caller owns the one reference, and the tests expect its Release to answer 0. A failed
    // creation gives null, so callers check before use.
    IContextMenu* Create() {
        CLSID clsid;
        void* object = nullptr;
        EXPECT_EQ(CLSIDFromProgID("KyComDS4.KyFindHandler", &clsid), S_OK);
        EXPECT_EQ(StringFromCLSID(clsid), "{A2F1366A-D99F-415E-80B6-47468B21779B}");
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu, &object),
                  S_OK);
        return static_cast<IContextMenu*>(object);
    }

    // The line the started program wrote; empty when none came within the limit.
    std::string StartedLine() {
        pollfd wait = {fifo_, POLLIN, 0};
        if (poll(&wait, 1, 30000) != 1)
            return {};
        std::string line;
        char buffer[512];
        ssize_t got = 0;
        // Ends at 0 once the writer has closed, or at an error, which is also how a non-blocking
        // FIFO reports that it is empty for now.
        while ((got = read(fifo_, buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<size_t>(got));
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }

    TempProgramFolder folder_;
    int fifo_ = -1;
};

// The edition counts before the version: pro45 wins over std49 although 4.9.0 is higher, and over
// pro42 within its own edition.
TEST_F(FindHandler, StartsTheNewestVersionOfTheFirstEditionInItsFolder) {
    Install(std::string(kProfessional) + "4.2.0", "pro42");
    Install(std::string(kProfessional) + "4.5.0", "pro45");
    Install(std::string(kStandard) + "4.9.0", "std49");
    IContextMenu* handler = Create();
    ASSERT_NE(handler, nullptr);
    const std::string before = GetCurrentDirectoryA();
    EXPECT_EQ(handler->InvokeCommand(nullptr), S_OK);
    // The program runs in its own folder while the caller's working folder stays as it was.
    EXPECT_EQ(GetCurrentDirectoryA(), before);
    EXPECT_EQ(StartedLine(), "pro45 " + folder_.Path("pro45"));
    EXPECT_EQ(handler->Release(), 0u);
}

TEST_F(FindHandler, StartsTheSecondEditionWhenOnlyItIsInstalled) {
    Install(std::string(kStandard) + "4.1.0", "std41");
    // A version outside 4.1 to 4.9 is not looked for.
    Install(std::string(kProfessional) + "5.0.0", "pro50");
    IContextMenu* handler = Create();
    ASSERT_NE(handler, nullptr);
    const std::string before = GetCurrentDirectoryA();
    EXPECT_EQ(handler->InvokeCommand(nullptr), S_OK);
    EXPECT_EQ(GetCurrentDirectoryA(), before);
    EXPECT_EQ(StartedLine(), "std41 " + folder_.Path("std41"));
    EXPECT_EQ(handler->Release(), 0u);
}

TEST_F(FindHandler, AnswersSuccessWhenNothingIsInstalledOrTheStartFails) {
    IContextMenu* handler = Create();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->InvokeCommand(nullptr), S_OK);
    // A registered folder without the program: nothing to start, still success.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, std::string(kProfessional) + "4.3.0", "Path",
                             folder_.WinPath()),
              1);
    CMINVOKECOMMANDINFO information;
    EXPECT_EQ(handler->InvokeCommand(&information), S_OK);
    EXPECT_EQ(handler->Release(), 0u);
}

TEST_F(FindHandler, AddsNoMenuItemAndHasNoTypeInformation) {
    IContextMenu* menu = Create();
    ASSERT_NE(menu, nullptr);
    // The code of a successful result tells of the items added, so S_OK, which is 0, means none.
    EXPECT_EQ(menu->QueryContextMenu(nullptr, 0, 1, 100, 0), S_OK);
    char name[8] = "keep";
    EXPECT_EQ(menu->GetCommandString(0, 0, nullptr, name, sizeof name), S_OK);
    EXPECT_STREQ(name, "keep");

    IID findHandler;
    ASSERT_EQ(CLSIDFromString("{8F8DDC27-5951-4AD3-9C5F-CBB401651CF1}", &findHandler), S_OK);
    for (const IID* iid : {static_cast<const IID*>(&findHandler), &IID_IDispatch}) {
        void* object = nullptr;
        ASSERT_EQ(menu->QueryInterface(*iid, &object), S_OK) << StringFromCLSID(*iid);
        auto* dispatch = static_cast<IDispatch*>(object);
        // Starts at 7 so that the 0 checked below must have been written by the call.
        UINT count = 7;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(dispatch->GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
        EXPECT_EQ(dispatch->GetIDsOfNames(findHandler, nullptr, 0, 0, nullptr), E_NOTIMPL);
        EXPECT_EQ(dispatch->Invoke(0, findHandler, 0, 0, nullptr, nullptr, nullptr, nullptr),
                  E_NOTIMPL);
        // Gives back the reference this pass took; otherwise the final Release could not reach 0.
        dispatch->Release();
    }
    void* unknown = nullptr;
    EXPECT_EQ(menu->QueryInterface(IID_IClassFactory, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(menu->Release(), 0u);
}

} // namespace
