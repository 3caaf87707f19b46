// Language texts, the form side: a form's caption, its controls' captions or texts and
// hints, and their font charset, filled from the language file by key when the form is
// made. Keys: <form>_Caption, <form>_<component>, <form>_<component>Hint. Components with
// Tag -1 keep what they were designed with; only controls carry texts and fonts.
#pragma once

#include <string>
#include <vector>

class TComponent;
class TControl;
class TForm;

void ApplyLangToForm(TForm* form);
void ApplyLangToControl(TControl* control, const std::string& prefix);
void ApplyLangToComponents(TComponent* owner, const std::string& prefix);
void ApplyCharsetToForm(TForm* form);
void ApplyCharsetToComponents(TComponent* owner);

// The keys ApplyLangToControl asks for, in the order it asks.
std::vector<std::string> FormLangKeys(TControl* control, const std::string& prefix);
