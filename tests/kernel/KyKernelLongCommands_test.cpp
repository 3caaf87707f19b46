// Long commands on a zone (a megabyte, or thousands of items): each is read to its end and
// answered; their times are measured in bench/kernel_commands.
#include "kernel/KyKernel.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t kMegabyte = size_t{1} << 20;
constexpr size_t kItems = 20000; // conditions or values of one command

// The separator goes between pieces and not after the last: "v" three times with "," gives
// "v,v,v". A command can therefore put its own text directly behind the result.
std::string Repeated(const std::string& piece, size_t count, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i > 0 ? separator : "") + piece;
    return text;
}

TEST(KyKernelLongCommands, AMegabyteCommandIsAnswered) {
    TempProgramFolder folder;
    SetUpTestZones(folder);
    KyKernel kernel(kTestInitText);
    const int system = kernel.Connect("Kernel");
    ASSERT_EQ(kernel.ExecSQL(system, "CREATE BASE Zone1 ON " + folder.WinPath("zones") +
                                         " WHERE SERVER=KyTestPersistent AND SA=Test"),
              1);
    const int zone = kernel.Connect("Zone1");
    // The result is a data set handle, and its number is written into the INSERT below as the
    // source of the records.
    const int rows = kernel.ExecSQL(system, "SELECT A,B FROM KyTestOnce.tbTest WHERE A=1");
    ASSERT_EQ(kernel.ExecSQL(zone, "INSERT Storage.tbStorage DATASET VALUES( " +
                                       std::to_string(rows) + " )"),
              1);
    const std::string select = "SELECT RData FROM Storage.tbStorage WHERE ";
    struct Case {
        const char* name;
        std::string command;
        int status;
    };
    // The piece "[[x]]" has 5 characters, so 1048576 / 5 gives 209715 pieces and 1048575
    // characters. The insert names IDD plus 20000 times NAME and gives 1 plus 20000 values, so
    // both lists have the same length. Only the unclosed brackets are expected to end in an error
    // status, 147.
    const std::vector<Case> cases = {
        {"digits", select + "IDD=" + std::string(kMegabyte, '7'), 1},
        {"quotes", select + "NAME=" + std::string(kMegabyte, '"'), 1},
        {"bracketed values", select + "RData=NAME:" + Repeated("[[x]]", kMegabyte / 5, ""), 1},
        {"an open bracket", select + "RData=NAME:" + std::string(kMegabyte, '['), 147},
        {"conditions", select + Repeated("IDD=1", kItems, " AND "), 1},
        {"insert items",
         "INSERT Storage.tbStorage IDD," + Repeated("NAME", kItems, ",") + " VALUES( 1," +
             Repeated("v", kItems, ",") + " )",
         1},
    };
    for (const Case& c : cases) {
        const int result = kernel.ExecSQL(zone, c.command);
        EXPECT_EQ(kernel.GetLastResult(zone), c.status) << c.name;
        // Results above 1000 are data set handles and must be closed; the INSERT answers 1 and the
        // failed command opens no set.
        if (result > 1000) {
            EXPECT_EQ(kernel.CloseHandle(result), 1) << c.name;
        }
    }
}

} // namespace
