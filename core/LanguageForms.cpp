/*
 * Walks a component tree and fills captions, hints and font charsets from the language texts.
 * WalkComponents decides which components carry texts and under which keys, then hands each one to
 * a visitor: ApplyText sets the text, while FormLangKeys only collects the key, so both follow the
 * same rules. The charset functions have a walk of their own that changes fonts alone.
 * ApplyLangToControl and ApplyCharsetToForm call LoadLanguage first, because loading can change
 * the LanguageCharset they apply.
 */
#include "core/LanguageForms.h"

#include "core/LanguageTexts.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

#include <functional>

namespace {

// Only the class name is upper-cased, so part must be given in upper case; it may match anywhere
// in the name.
bool ClassHas(const TComponent* component, const char* part) {
    return AnsiUpperCase(component->ClassName()).find(part) != std::string::npos;
}

// Where each text goes: the caption or text, the hint, or the caption alone (menu items).
enum class Slot { Caption, Hint, MenuCaption };
using Visit = std::function<void(TComponent* component, Slot slot, const std::string& key)>;

void WalkComponents(TComponent* owner, const std::string& prefix, const Visit& visit) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* component = owner->Components(i);
        // This passes over the component's children as well, since the recursion comes last.
        if (component->Tag == -1)
            continue;
        const std::string key = prefix + "_" + component->Name;
        if (ClassHas(component, "TMENUITEM")) {
            visit(component, Slot::MenuCaption, key);
            continue;
        }
        // Timers and other components that are no control carry no texts.
        if (ClassHas(component, "TIMAGE") || !dynamic_cast<TControl*>(component))
            continue;
        visit(component, Slot::Caption, key);
        visit(component, Slot::Hint, key + "Hint");
        // The prefix goes down unchanged, so a key never names the parent: a button Ok on a panel
        // of the form Main is Main_Ok. Two components with the same name under one prefix share a
        // text.
        if (component->ComponentCount() > 0)
            WalkComponents(component, prefix, visit);
    }
}

void ApplyText(TComponent* component, Slot slot, const std::string& key) {
    auto* control = dynamic_cast<TControl*>(component);
    if (!control)
        return;
    if (slot == Slot::Hint) {
        control->SetHint(GetLangText(key));
        return;
    }
    // A key that is not found gives an empty string, which replaces the designed caption.
    control->SetCaption(GetLangText(key));
    if (slot == Slot::Caption)
        control->Font()->SetCharset(LanguageCharset);
}

} // namespace

void ApplyLangToForm(TForm* form) {
    ApplyLangToControl(form, form->Name);
}

void ApplyLangToControl(TControl* control, const std::string& prefix) {
    LoadLanguage();
    control->SetCaption(GetLangText(prefix + "_Caption"));
    control->Font()->SetCharset(LanguageCharset);
    ApplyLangToComponents(control, prefix);
}

void ApplyLangToComponents(TComponent* owner, const std::string& prefix) {
    WalkComponents(owner, prefix, ApplyText);
}

std::vector<std::string> FormLangKeys(TControl* control, const std::string& prefix) {
    std::vector<std::string> keys = {prefix + "_Caption"};
    WalkComponents(control, prefix,
                   [&](TComponent*, Slot, const std::string& key) { keys.push_back(key); });
    return keys;
}

void ApplyCharsetToForm(TForm* form) {
    LoadLanguage();
    form->Font()->SetCharset(LanguageCharset);
    ApplyCharsetToComponents(form);
}

void ApplyCharsetToComponents(TComponent* owner) {
    static const char* const kSkipped[] = {"MENU", "TIMAGE",  "TRX",   "TTIMER",
                                           "TDDE", "TACTION", "DIALOG"};
    // Tag is not looked at here, so a control that keeps its designed text still gets the charset.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* component = owner->Components(i);
        bool skipped = false;
        for (const char* part : kSkipped)
            skipped = skipped || ClassHas(component, part);
        if (skipped)
            continue;
        auto* control = dynamic_cast<TControl*>(component);
        if (!control) {
            // A non-control whose class matches nothing in kSkipped is shown by its class name,
            // and the walk goes on.
            ShowMessage(component->ClassName());
            continue;
        }
        control->Font()->SetCharset(LanguageCharset);
        ApplyCharsetToComponents(control);
    }
}
