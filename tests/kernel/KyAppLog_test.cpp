/*
 * Writes entries to the application log and reads the file back to check its format: a timestamp,
 * two blanks and the text on a single line. The log's place follows from two globals, ProgramDir
 * for the folder and AppName for the file name, which the fixture sets before a test writes.
 * Entries come from direct calls, from eight threads at once and from a message box whose text is
 * passed on to the log.
 */
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "platform/win/MessageSink.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> LogLines(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every entry ends with CR LF";
        // EXPECT_NE does not stop the function, so the break is needed: npos + 2 wraps round to 1
        // and the search could go on without end. The unfinished rest is left out of the result.
        if (end == std::string::npos)
            break;
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class KyAppLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramDir = folder.WinPath();
        AppName = "Intranet Kestrova";
    }
    // Clears the platform's log target so that messages of a later test are not sent to this
    // test's log.
    void TearDown() override { SetPlatformLogTarget(nullptr); }
    TempProgramFolder folder;
    // Group 1 holds the text after the timestamp and its two blanks.
    const std::regex entry{R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))"};
};

TEST_F(KyAppLogTest, OneLinePerEntry) {
    // The line break inside the text becomes " ;", which keeps the entry on one line. The empty
    // text still makes an entry, hence two lines.
    WriteAppLog("line one\r\nline two");
    WriteAppLog("");
    const auto lines = LogLines(folder.ReadFile("Intranet Kestrova.log"));
    ASSERT_EQ(lines.size(), 2u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, entry)) << lines[0];
    EXPECT_EQ(match[1], "line one ;line two");
    DeleteAppLog();
    EXPECT_EQ(folder.ReadFile("Intranet Kestrova.log"), "");
}

TEST_F(KyAppLogTest, ThreadsNeverMixTheirLines) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // 8 threads with 100 entries make the 800 lines expected below. The 200 trailing
            // letters make entries long, and the pattern demands exactly 200, so a line cut or
            // mixed with another one does not match.
            for (int i = 0; i < 100; ++i)
                WriteAppLog("thread " + std::to_string(t) + " entry " + std::to_string(i) +
                            std::string(200, 'x'));
        });
    for (auto& thread : threads)
        thread.join();
    const auto lines = LogLines(folder.ReadFile("Intranet Kestrova.log"));
    ASSERT_EQ(lines.size(), 800u);
    const std::regex whole{R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  thread \d entry \d+x{200})"};
    for (const auto& line : lines)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(KyAppLogTest, TakesThePlatformMessages) {
    UseAppLogForPlatformMessages();
    // The answer is set first, so that the message box returns without waiting for a user.
    AnswerMessageBoxes(IDOK);
    MessageBoxA(nullptr, "Configuration failed !", "Error", MB_OK);
    const auto lines = LogLines(folder.ReadFile("Intranet Kestrova.log"));
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, entry));
    EXPECT_EQ(match[1], "Error: Configuration failed !");
}

} // namespace
