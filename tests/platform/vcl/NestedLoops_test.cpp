// A close asked for under nested loops: the modal forms open are ended as Cancel, the close
// runs from the main loop once the handlers that opened them have returned, and a modal form
// opened meanwhile is ended before anyone is asked.
#include "platform/vcl/NestedLoops.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageLoop.h"
#include "tests/support/ModalWait.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NestedLoops : public ::testing::Test {
protected:
    void TearDown() override {
        SetModalAnswer(nullptr);
        ForgetCloseRequest();
    }

    // The close as a program's would be: said, then the main loop ends.
    std::function<bool()> Close() {
        return [this] {
            said.push_back("closed");
            QuitMessageLoop();
            return true;
        };
    }

    std::vector<std::string> said;
};

TEST_F(NestedLoops, ACloseWithNothingOpenRunsAtOnce) {
    RequestClose([this] {
        said.push_back("closed");
        return true;
    });
    EXPECT_EQ(said, std::vector<std::string>{"closed"});
    EXPECT_FALSE(CloseRequested());
}

TEST_F(NestedLoops, AModalFormEndsAsCancelAndTheCloseWaitsForItsHandler) {
    struct Case {
        const char* name;
        // Opens a modal form from a handler and says how it ended.
        bool fromShow; // the close comes from the form's show handler, else while it waits
    };
    for (const Case c : {Case{"from its show", true}, Case{"while it waits", false}}) {
        said.clear();
        TForm form(nullptr);
        form.OnShow = [&](TObject*) {
            if (c.fromShow)
                RequestClose(Close());
        };
        SetModalAnswer([&](TForm& shown) {
            if (!c.fromShow)
                QueueOnMainThread([&] { RequestClose(Close()); });
            WaitWhileOpen(shown);
        });
        QueueOnMainThread([&] {
            const TModalResult result = form.ShowModal();
            said.push_back(result == mrCancel ? "cancelled" : "answered");
            EXPECT_TRUE(CloseRequested()) << c.name;
            said.push_back("handler returned");
        });
        RunMessageLoop();
        EXPECT_EQ(said, (std::vector<std::string>{"cancelled", "handler returned", "closed"}))
            << c.name;
        EXPECT_FALSE(CloseRequested()) << c.name;
    }
}

TEST_F(NestedLoops, FormsOpenedWhileTheCloseWaitsEndAtOnceUnasked) {
    TForm outer(nullptr), inner(nullptr), later(nullptr);
    outer.Name = "outer";
    inner.Name = "inner";
    later.Name = "later";
    std::vector<std::string> asked;
    SetModalAnswer([&](TForm& shown) {
        asked.push_back(shown.Name);
        if (&shown == &outer) {
            // A form inside a form; the close comes while the inner one waits.
            QueueOnMainThread([&] { RequestClose(Close()); });
            said.push_back(inner.ShowModal() == mrCancel ? "inner cancelled" : "inner answered");
        }
        WaitWhileOpen(shown);
    });
    QueueOnMainThread([&] {
        said.push_back(outer.ShowModal() == mrCancel ? "outer cancelled" : "outer answered");
        // The handler goes on to ask again: nobody is asked.
        said.push_back(later.ShowModal() == mrCancel ? "later cancelled" : "later answered");
    });
    RunMessageLoop();
    EXPECT_EQ(said, (std::vector<std::string>{"inner cancelled", "outer cancelled",
                                              "later cancelled", "closed"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(NestedLoops, ACloseAskedInsideAProcessMessagesWaitsForItsHandler) {
    QueueOnMainThread([&] {
        QueueOnMainThread([&] { RequestClose(Close()); });
        Application->ProcessMessages();
        said.push_back("handler returned");
    });
    RunMessageLoop();
    EXPECT_EQ(said, (std::vector<std::string>{"handler returned", "closed"}));
}

TEST_F(NestedLoops, ARefusedCloseGoesOnEndingFormsUntilItIsAskedAgain) {
    int refusals = 1;
    const auto close = [&] {
        if (refusals-- > 0)
            return false;
        said.push_back("closed");
        return true;
    };
    RequestClose(close);
    EXPECT_TRUE(CloseRequested());
    TForm form(nullptr);
    SetModalAnswer([&](TForm&) { ADD_FAILURE() << "asked while a close waits"; });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    RequestClose(close);
    EXPECT_EQ(said, std::vector<std::string>{"closed"});
    EXPECT_FALSE(CloseRequested());
}

} // namespace
