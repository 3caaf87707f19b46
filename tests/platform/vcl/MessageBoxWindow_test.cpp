// The message box a person sees, drawn on the offscreen platform and answered by a click on
// its buttons; and the route with no display, where no window is drawn and nothing waits.
#include "platform/vcl/MessageBoxWindow.h"

#include "tests/support/OffscreenForms.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies what the box showed while it was open, since the box cannot be looked at after the call
// that asked has returned.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QMessageBox::StandardButton> buttons;
};

// Asks in the window and, once it is shown, notes what it shows and does what a person does.
int AskAndAnswer(const SinkMessage& message, SeenBox& seen,
                 const std::function<void(QMessageBox&)>& person) {
    // Queued before the box exists and run by the event loop that the box itself starts. The
    // captured references stay valid because this function is still waiting in the call below.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // On failure this leaves the lambda alone, and the person's action is skipped.
        ASSERT_NE(box, nullptr);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttons.push_back(box->standardButton(button));
        // Comes last, because a click or a close ends the box and everything worth noting must
        // have been read by then.
        person(*box);
    });
    return AskInMessageBoxWindow(message);
}

// The button is captured by value since the returned function outlives this call. The box must
// really have that button, because its pointer is used without a check.
std::function<void(QMessageBox&)> Clicks(QMessageBox::StandardButton button) {
    return [button](QMessageBox& box) { box.button(button)->click(); };
}

TEST(MessageBoxWindow, ShowsTheCaptionTextIconAndButtonsOfItsTypeAndGivesTheButtonClicked) {
    using Buttons = std::vector<QMessageBox::StandardButton>;
    // The type combines a button set with an optional icon. MB_YESNO with MB_ICONWARNING, for
    // example, must show Yes and No beside the warning icon, and a click on No must return IDNO.
    // The clicked button has to be one of those listed in its row.
    const struct {
        UINT type;
        QMessageBox::Icon icon;
        Buttons buttons;
        QMessageBox::StandardButton clicked;
        int answer;
    } cases[] = {
        {MB_OK, QMessageBox::NoIcon, {QMessageBox::Ok}, QMessageBox::Ok, IDOK},
        {MB_OK | MB_ICONERROR, QMessageBox::Critical, {QMessageBox::Ok}, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION,
         QMessageBox::Question,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Cancel,
         IDCANCEL},
        {MB_OKCANCEL,
         QMessageBox::NoIcon,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Ok,
         IDOK},
        {MB_YESNO | MB_ICONWARNING,
         QMessageBox::Warning,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::No,
         IDNO},
        {MB_YESNO | MB_ICONINFORMATION,
         QMessageBox::Information,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::Yes,
         IDYES},
    };
    for (const auto& each : cases) {
        // Made anew on each turn because AskAndAnswer appends to the list of buttons.
        SeenBox seen;
        const int answer = AskAndAnswer({"Intranet Kestrova", "Delete the user nobody?", each.type},
                                        seen, Clicks(each.clicked));
        EXPECT_EQ(answer, each.answer) << each.type;
        EXPECT_EQ(seen.caption, "Intranet Kestrova");
        EXPECT_EQ(seen.text, "Delete the user nobody?");
        EXPECT_EQ(seen.icon, each.icon) << each.type;
        auto buttons = seen.buttons;
        // Qt may list the buttons in another order than the table does, so both sides are sorted
        // and the set is compared, not the placing.
        std::sort(buttons.begin(), buttons.end());
        auto expected = each.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(buttons, expected) << each.type;
    }
}

// A box closed without a click gives the declining answer its buttons offer: No for Yes and No,
// Cancel for OK and Cancel. With OK alone there is nothing to decline, so it gives IDOK.
TEST(MessageBoxWindow, ClosingTheWindowAnswersCancelOrNo) {
    for (const auto& [type, answer] : std::vector<std::pair<UINT, int>>{
             {MB_YESNO, IDNO}, {MB_OKCANCEL, IDCANCEL}, {MB_OK, IDOK}}) {
        SeenBox seen;
        EXPECT_EQ(AskAndAnswer({"Kestrova", "Delete?", type}, seen,
                               [](QMessageBox& box) { box.close(); }),
                  answer)
            << type;
    }
}

// The message holds one byte for each Cyrillic letter, and the window must show the same word in
// Unicode.
TEST(MessageBoxWindow, TextsInTheSystemsCodePageShowAsTheyRead) {
    SeenBox seen;
    // "Удалить?"
    AskAndAnswer({"Kestrova", "\xD3\xE4\xE0\xEB\xE8\xF2\xFC?", MB_OK}, seen,
                 Clicks(QMessageBox::Ok));
    EXPECT_EQ(seen.text, QString::fromUtf8("Удалить?"));
}

TEST(MessageBoxWindow, WithNoDisplayNoWindowIsDrawnAndAQuestionGetsItsSafeAnswer) {
    // The result 0 is none of the button answers and means that no box was drawn.
    EXPECT_EQ(DrawMessageBox({"Kestrova", "Delete?", MB_YESNO}), 0) << "the offscreen platform";
    // With no answer installed, MessageBoxA has to settle the question by itself and write it to
    // stderr.
    SetMessageBoxAnswer(nullptr);
    testing::internal::CaptureStderr();
    // The question gets No, with a note that no one could be asked. The plain notice below gets OK
    // and is written without that note.
    EXPECT_EQ(MessageBoxA(nullptr, "Delete the user nobody?", "Kestrova", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Saved.", "Kestrova", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Kestrova: Delete the user nobody? (no one to ask: No)\nKestrova: Saved.\n");
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0) << "nothing was drawn";
}

// The main thread is blocked in join and runs no event loop, so a call that waited for it would
// never return.
TEST(MessageBoxWindow, AQuestionFromAnotherThreadWaitsForNoOne) {
    // Starts at -1, so that the 0 checked below must have been written by the worker.
    int answer = -1;
    std::thread worker([&] { answer = DrawMessageBox({"Kestrova", "Delete?", MB_YESNO}); });
    worker.join();
    EXPECT_EQ(answer, 0);
}

} // namespace
