// Message boxes with no window to draw them (this program makes no forms): recorded, logged,
// written to standard error and given the answer that changes nothing; and the tests' own
// rule that a box a test did not ask to answer fails it.
#include "platform/win/MessageSink.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The record of boxes, the answer hook and the program's caption are set through free functions
// and so are shared by the whole process. The fixture puts them back around each test, so that no
// test sees what another left.
class MessageSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRecordedMessages();
        // No one answers: the headless route.
        SetMessageBoxAnswer(nullptr);
    }
    void TearDown() override {
        SetProgramCaption("");
        ClearRecordedMessages();
    }
};

TEST_F(MessageSinkTest, UnseenBoxesGetTheSafeAnswerInTheLogAndOnStandardError) {
    // Only the set of buttons decides the answer: each row with an icon flag expects the same as
    // its row without one. MB_OK has a single possible answer, so its text gets no note about
    // having no one to ask.
    const struct {
        UINT type;
        int answer;
        const char* told;
    } cases[] = {
        {MB_OK, IDOK, "Kestrova: Saved."},
        {MB_OK | MB_ICONERROR, IDOK, "Kestrova: Saved."},
        {MB_OKCANCEL, IDCANCEL, "Kestrova: Saved. (no one to ask: Cancel)"},
        {MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL, "Kestrova: Saved. (no one to ask: Cancel)"},
        {MB_YESNO, IDNO, "Kestrova: Saved. (no one to ask: No)"},
        {MB_YESNO | MB_ICONWARNING, IDNO, "Kestrova: Saved. (no one to ask: No)"},
    };
    for (const auto& each : cases) {
        // A capture made anew in each round holds the line of that round's box alone, which is
        // what the exact comparisons below need. The capture of standard error has to be ended
        // before the next round starts another.
        LogCapture log;
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "Saved.", "Kestrova", each.type), each.answer) << each.type;
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.All(), std::string(each.told) + "\n") << each.type;
        EXPECT_EQ(error, std::string(each.told) + "\n") << each.type;
        EXPECT_EQ(SafeMessageBoxAnswer(each.type), each.answer);
    }
    // One record for each row also shows that SafeMessageBoxAnswer only computes an answer and
    // records nothing. The assertion stops the test before back() could be called on an empty
    // list.
    ASSERT_EQ(RecordedMessages().size(), std::size(cases));
    EXPECT_EQ(RecordedMessages().back().Type, MB_YESNO | MB_ICONWARNING);
}

TEST_F(MessageSinkTest, WithoutALogTargetTheBoxGoesToStandardErrorOnce) {
    // No LogCapture stands here, unlike in the test above. The comparison is with the whole
    // output, so a line written twice would fail it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Delete the user nobody?", "Kestrova", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Kestrova: Delete the user nobody? (no one to ask: Cancel)\n");
}

TEST_F(MessageSinkTest, ABoxWithoutCaptionTakesTheProgramsCaption) {
    SetProgramCaption("Intranet Kestrova");
    LogCapture log;
    MessageBoxA(nullptr, "Type a user name.", "", MB_OK);
    ASSERT_EQ(RecordedMessages().size(), 1u);
    // The caption is filled in before the message is recorded, so the record and the log line
    // agree.
    EXPECT_EQ(RecordedMessages()[0].Caption, "Intranet Kestrova");
    EXPECT_EQ(log.All(), "Intranet Kestrova: Type a user name.\n");
}

TEST_F(MessageSinkTest, AnAnswerHookAnswersInsteadOfAPerson) {
    LogCapture log;
    // IDYES differs from the IDNO that an unanswered MB_YESNO box gets, so the result can only
    // come from the hook. The logged lines then carry no note about having no one to ask.
    SetMessageBoxAnswer(
        [](const SinkMessage& message) { return message.Text == "Delete?" ? IDYES : IDOK; });
    EXPECT_EQ(MessageBoxA(nullptr, "Delete?", "Kestrova", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "Done.", "Kestrova", MB_OK), IDOK);
    EXPECT_EQ(log.All(), "Kestrova: Delete?\nKestrova: Done.\n");
}

// A plain TEST without the fixture: nothing here clears the hook, so the rule of the tests' own
// answers is in force.
TEST(TestAnswers, ABoxATestDidNotAskForFailsItWithItsText) {
    testing::TestPartResultArray failures;
    int answer = 0;
    {
        // The reporter diverts failures into the array, so the expected one does not fail this
        // test. Its block must end before the checks below, or their own failures would be
        // diverted too.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        answer = MessageBoxA(nullptr, "Delete the group Readers?", "Kestrova", MB_YESNO);
    }
    EXPECT_EQ(answer, IDNO);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message())
                  .find("a message box no one expected: Kestrova: Delete the group Readers?"),
              std::string::npos);
}

TEST(TestAnswers, AnAnswerEndsWithItsTest) {
    AnswerMessageBoxes(IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "Delete?", "Kestrova", MB_YESNO), IDYES);
}

// This shows that the IDYES of AnAnswerEndsWithItsTest is gone only when that test has run before
// it in the same process, which is the order gtest uses by default. A leftover answer would leave
// the array empty.
TEST(TestAnswers, TheNextTestStartsWithNoAnswer) {
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        MessageBoxA(nullptr, "Delete?", "Kestrova", MB_YESNO);
    }
    EXPECT_EQ(failures.size(), 1);
}

} // namespace
