// Included by every test that makes forms: they run on Qt's offscreen platform, with a
// display or without, and each test begins and ends expecting no modal form: one it did not
// ask to answer (SetModalAnswer) fails it with the form's texts and ends Cancelled.
#pragma once

#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline const bool kOffscreenForms = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();

// The caption and every text the form's components show.
inline std::string FormTexts(TComponent& owner) {
    std::string texts;
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        TComponent* item = owner.Components(i);
        if (auto* control = dynamic_cast<TControl*>(item); control && !control->Text().empty())
            texts += " | " + control->Text();
        texts += FormTexts(*item);
    }
    return texts;
}

// What a modal form the test did not ask for does: fails the test; left so, it ends Cancelled.
inline void FailUnexpectedModalForm(TForm& form) {
    ADD_FAILURE() << "a modal form no one expected: " << form.Name << " \"" << form.Caption()
                  << "\"" << FormTexts(form);
}

// From here on a modal form fails the test.
inline void ExpectNoModalForms() {
    SetModalAnswer(FailUnexpectedModalForm);
}

class UnaskedModalFormsFail : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { ExpectNoModalForms(); }
    void OnTestEnd(const testing::TestInfo&) override { ExpectNoModalForms(); }
};

inline const bool kUnaskedModalFormsFail = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new UnaskedModalFormsFail);
    ExpectNoModalForms();
    return true;
}();
