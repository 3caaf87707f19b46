// What the account dialogs share: their controls placed on a parent, a name box that is
// editable only for a new name, and the picture that marks a group or a zone.
#pragma once

#include "platform/vcl/Controls.h"

#include <string>

class TEdit;
class TImageList;

template <typename T>
T* PlaceControl(TComponent* owner, TControl* parent, const char* name, int left, int top, int width,
                int height) {
    auto* control = new T(owner);
    control->Name = name;
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

// A new account is named in the box; an existing one keeps its name.
void SetNameBoxEditable(TEdit* box, bool editable);
// Adds the shipped icon of that file name (in the program's Icons folder) to the list.
void AddProgramIcon(TImageList& images, const std::string& fileName, bool greyed = false);
// The language text with its first "%s" replaced by the argument.
std::string FormatLangString(const std::string& key, const std::string& argument);
