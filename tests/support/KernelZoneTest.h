// A kernel over the test zones' program folder, with the system's connection open, and the
// commands every kernel test gives through it.
#pragma once

#include "kernel/KyKernel.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/StringLists.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class KernelZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpTestZones(folder);
        kernel = std::make_unique<KyKernel>(kTestInitText);
        system = kernel->Connect("Kernel");
    }
    void TearDown() override { kernel.reset(); }

    // The command's return and the connection's status afterwards.
    std::pair<int, int> Exec(int connection, const std::string& command) {
        const int result = kernel->ExecSQL(connection, command);
        return {result, kernel->GetLastResult(connection)};
    }
    std::string CreateZone(const std::string& name,
                           const std::string& server = "KyTestPersistent") {
        return "CREATE BASE " + name + " ON " + folder.WinPath("zones") +
               " WHERE TITLE=Zone title AND SERVER=" + server + " AND SA=Test";
    }
    std::vector<std::string> RegisteredZones() {
        TStringList list;
        RegReadList(HKEY_LOCAL_MACHINE, ProgramKey() + "\\DataBases", list);
        return Lines(list);
    }

    TempProgramFolder folder;
    std::unique_ptr<KyKernel> kernel;
    int system = 0;
};
