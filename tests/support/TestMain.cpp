// The test programs' main: every test begins and ends expecting no message box.
#include "tests/support/TestAnswers.h"

namespace {

class UnaskedBoxesFail : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { ExpectNoMessageBoxes(); }
    void OnTestEnd(const testing::TestInfo&) override { ExpectNoMessageBoxes(); }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new UnaskedBoxesFail);
    ExpectNoMessageBoxes();
    return RUN_ALL_TESTS();
}
