/*
 * Exercises forms and their controls through one sample form: the component tree, texts, geometry,
 * modal answers, timers, a progress bar and label sizing. Modal tests install an answer that is
 * called while the form is shown, so ShowModal returns without a person. One test leaves the
 * answer unset to see the failure that reports an unexpected form, and another sets it to null so
 * that the real event loop runs. After each test the fixture checks for modal forms left over.
 */
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A form as the system's forms are made: owned controls placed on it and on a panel.
class TFSample : public TForm {
public:
    // The constructor argument makes the form the owner of each component, while SetParent decides
    // where a control is placed. lbName is thus owned by the form but sits on the panel. The order
    // of creation is the order in which Components lists them.
    TFSample() : TForm(nullptr) {
        Name = "FSample";
        SetCaption("Sample");
        SetBounds(10, 20, 300, 200);
        pnTop = new TPanel(this);
        pnTop->Name = "pnTop";
        pnTop->SetParent(this);
        pnTop->SetBounds(0, 0, 300, 50);
        lbName = new TLabel(this);
        lbName->Name = "lbName";
        lbName->SetParent(pnTop);
        lbName->SetCaption("Name");
        edName = new TEdit(this);
        edName->Name = "edName";
        edName->SetParent(this);
        // Counts changes made by code as well as by typing, since SetText raises OnChange too.
        edName->OnChange = [this](TObject*) { ++changes; };
        bbOk = new TBitBtn(this);
        bbOk->Name = "bbOk";
        bbOk->SetParent(this);
        bbOk->SetKind(bkOK);
        bbCancel = new TBitBtn(this);
        bbCancel->Name = "bbCancel";
        bbCancel->SetParent(this);
        bbCancel->SetKind(bkCancel);
        bbCancel->OnClick = [this](TObject* sender) { clickedBy = sender; };
        Timer = new TTimer(this);
        Timer->Name = "Timer";
        // Disabled from the start, so it ticks only in a test that enables it.
        Timer->SetEnabled(false);
        OnShow = [this](TObject*) { ++shows; };
    }
    // These point to components owned by the form, so nothing here deletes them.
    TPanel* pnTop;
    TLabel* lbName;
    TEdit* edName;
    TBitBtn* bbOk;
    TBitBtn* bbCancel;
    TTimer* Timer;
    int changes = 0;
    int shows = 0;
    TObject* clickedBy = nullptr;
};

// The check after each test keeps a modal form that one test leaves behind from passing unnoticed
// into the next.
class Forms : public ::testing::Test {
protected:
    void TearDown() override { ExpectNoModalForms(); }
};

TEST_F(Forms, ComponentTreeNamesClassesAndTexts) {
    TFSample form;
    // The six are the panel, label, edit, two buttons and the timer. The label counts although its
    // parent is the panel, because ownership decides.
    ASSERT_EQ(form.ComponentCount(), 6);
    const std::vector<std::string> classes = {"TPanel",  "TLabel",  "TEdit",
                                              "TBitBtn", "TBitBtn", "TTimer"};
    for (int i = 0; i < form.ComponentCount(); ++i)
        EXPECT_EQ(form.Components(i)->ClassName(), classes[static_cast<size_t>(i)]) << i;
    // Names are matched without regard to case: the component is called edName.
    EXPECT_EQ(form.FindComponent("EDNAME"), form.edName);
    EXPECT_EQ(form.FindComponent("none"), nullptr);
    EXPECT_EQ(GetParentForm(form.lbName), &form) << "through the panel";
    EXPECT_EQ(form.bbOk->Caption(), "OK");

    // Texts are 1251 bytes on our side, whatever Qt keeps.
    const std::string russian = "\xC8\xEC\xFF \xE7\xEE\xED\xFB"; // "Имя зоны"
    form.SetCaption(russian);
    form.lbName->SetCaption(russian);
    form.edName->SetText(russian);
    form.lbName->SetHint("hint " + russian);
    EXPECT_EQ(form.Caption(), russian);
    EXPECT_EQ(form.lbName->Caption(), russian);
    EXPECT_EQ(form.edName->Text(), russian);
    EXPECT_EQ(form.lbName->Hint(), "hint " + russian);
    // Setting the edit's text once raises OnChange once. The caption and hint set around it do not
    // count.
    EXPECT_EQ(form.changes, 1);
    form.lbName->Font()->SetCharset(RUSSIAN_CHARSET);
    EXPECT_EQ(form.lbName->Font()->Charset(), RUSSIAN_CHARSET);
}

TEST_F(Forms, GeometryAndWindowState) {
    TFSample form;
    form.Show();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.shows, 1);
    form.SetBounds(30, 40, 320, 240);
    EXPECT_EQ(form.Left(), 30);
    EXPECT_EQ(form.Top(), 40);
    EXPECT_EQ(form.Width(), 320);
    EXPECT_EQ(form.Height(), 240);
    form.edName->SetBounds(5, 60, 200, 24);
    EXPECT_EQ(form.edName->Left(), 5);
    EXPECT_EQ(form.edName->Width(), 200);
    EXPECT_EQ(form.WindowState(), wsNormal);
    form.SetWindowState(wsMaximized);
    EXPECT_EQ(form.WindowState(), wsMaximized);
    form.SetWindowState(wsMinimized);
    EXPECT_EQ(form.WindowState(), wsMinimized);
    form.SetWindowState(wsNormal);
    form.Close();
    EXPECT_FALSE(form.Visible());

    TFSample centred;
    centred.Position = poScreenCenter;
    centred.Show();
    // Centring puts half of the spare width on the left, rounded down by the integer division.
    EXPECT_EQ(centred.Left(), (Screen->Width() - centred.Width()) / 2);
}

// Each case answers the form in its own way while it is shown, and ShowModal must return the
// matching result. A form that is closed, or left alone by its answer, counts as cancelled.
TEST_F(Forms, ModalFormsAreAnsweredWithoutBlocking) {
    struct Case {
        const char* name;
        std::function<void(TFSample&)> answer;
        TModalResult result;
    };
    const std::vector<Case> cases = {
        {"OK clicked", [](TFSample& f) { f.bbOk->Click(); }, mrOk},
        {"Cancel clicked, then OnClick", [](TFSample& f) { f.bbCancel->Click(); }, mrCancel},
        {"closed", [](TFSample& f) { f.Close(); }, mrCancel},
        {"left alone", [](TFSample&) {}, mrCancel},
        {"result set by a timer",
         [](TFSample& f) {
             // Ticking by hand stands in for elapsed time. The timer has to be enabled first,
             // because a disabled one ignores Tick.
             f.Timer->OnTimer = [&f](TObject*) { f.SetModalResult(mrYes); };
             f.Timer->SetEnabled(true);
             f.Timer->Tick();
         },
         mrYes},
    };
    for (const auto& c : cases) {
        // A new form for each case keeps the expected number of shows at 1.
        TFSample form;
        bool wasModal = false;
        SetModalAnswer([&](TForm& shown) {
            wasModal = shown.Modal() && shown.Visible();
            // The cast holds because the form shown in this test is the TFSample made above.
            c.answer(static_cast<TFSample&>(shown));
        });
        EXPECT_EQ(form.ShowModal(), c.result) << c.name;
        EXPECT_TRUE(wasModal) << c.name;
        EXPECT_FALSE(form.Visible()) << c.name;
        EXPECT_EQ(form.shows, 1) << c.name;
    }
}

// No answer is installed here, so ShowModal itself must report a test failure and return mrCancel.
// The message has to list the form's name, caption and the texts of its controls.
TEST_F(Forms, AModalFormATestDidNotAskForFailsItWithItsTextsAndEndsCancelled) {
    TFSample form;
    form.edName->SetText("Readers");
    testing::TestPartResultArray failures;
    TModalResult result = mrNone;
    {
        // Collects the expected failure in the array instead of failing this test. It lives in its
        // own block so that the checks after it report in the normal way again.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        result = form.ShowModal();
    }
    EXPECT_EQ(result, mrCancel);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message())
                  .find("a modal form no one expected: FSample \"Sample\" | Name | Readers | OK"),
              std::string::npos)
        << failures.GetTestPartResult(0).message();
}

TEST_F(Forms, ModalLoopEndsWhenTheTimerSetsTheResult) {
    // No answer: the form waits in the event loop until its own timer ends it.
    SetModalAnswer(nullptr);
    TFSample form;
    form.Timer->SetInterval(1);
    int ticks = 0;
    // Closing on the third tick must end the modal loop with mrCancel. The exact count of 3 also
    // shows that no tick follows the close.
    form.Timer->OnTimer = [&](TObject*) {
        if (++ticks == 3)
            form.Close();
    };
    form.Timer->SetEnabled(true);
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(ticks, 3);
}

TEST_F(Forms, HandTickedTimersAndProgress) {
    TFSample form;
    int ticks = 0;
    form.Timer->OnTimer = [&](TObject*) { ++ticks; };
    form.Timer->Tick();
    EXPECT_EQ(ticks, 0) << "a disabled timer does not tick";
    form.Timer->SetEnabled(true);
    form.Timer->Tick();
    EXPECT_EQ(ticks, 1);

    // Declared after the form that owns it, so the bar is destroyed first and does not outlive its
    // owner.
    TProgressBar bar(&form);
    bar.SetParent(&form);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    bar.SetPosition(95);
    // The step from 95 must end at the maximum, and the position of -5 below is raised to the
    // minimum.
    bar.StepIt();
    EXPECT_EQ(bar.Position(), 100) << "kept within the range";
    bar.SetPosition(-5);
    EXPECT_EQ(bar.Position(), 0);
}

TEST_F(Forms, LabelsSizeThemselvesOnTheirFont) {
    TFSample form;
    TLabel* label = form.lbName;
    label->SetCaption("W");
    // The width of a single letter is the unit for the limits below, which keeps the test free of
    // any font's pixel sizes.
    const int one = label->Width();
    label->SetCaption("WWWWWWWWWW");
    EXPECT_GT(label->Width(), 5 * one);
    EXPECT_EQ(label->Width(), label->Canvas()->TextWidth("WWWWWWWWWW"));
    const int lineHeight = label->Height();
    EXPECT_GT(lineHeight, 0);

    label->SetWordWrap(true);
    label->SetCaption("WW WW WW WW");
    // Three letters' width has room for "WW" but not for "WW WW", so the four words need a line
    // each. The height check asks for at least three lines.
    label->SetWidth(3 * one);
    EXPECT_EQ(label->Width(), 3 * one) << "a wrapping label keeps its width";
    EXPECT_GE(label->Height(), 3 * lineHeight);
    EXPECT_EQ(label->Caption(), "WW WW WW WW") << "the breaks are the label's own";
    // A word of ten letters has no place to break, so the label must grow beyond the width it was
    // given.
    label->SetCaption("WWWWWWWWWW");
    EXPECT_GT(label->Width(), 3 * one) << "a longer word widens it";
}

} // namespace
