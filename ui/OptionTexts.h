// The texts of the main window's option pages: each caption of a page is the language text
// OPTIONS_<control name>, set when the page is shown, once the chosen language is loaded.
// The controls carry Tag -1, so the form's own language walk passes them over.
#pragma once

#include "core/LanguageTexts.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TRadioGroup.h"

inline bool IsOnPage(const TControl* control, const TControl* page) {
    for (const TControl* parent = control->Parent(); parent; parent = parent->Parent())
        if (parent == page)
            return true;
    return false;
}

inline void ApplyOptionTexts(const TComponent& owner, const TControl* page) {
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        auto* control = dynamic_cast<TControl*>(owner.Components(i));
        if (control && IsOnPage(control, page) &&
            (dynamic_cast<TLabel*>(control) || dynamic_cast<TCheckBox*>(control) ||
             dynamic_cast<TRadioButton*>(control) || dynamic_cast<TButton*>(control) ||
             dynamic_cast<TRadioGroup*>(control)))
            control->SetCaption(GetLangString("OPTIONS_" + control->Name));
    }
}
