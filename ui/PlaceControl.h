// Puts a new control of a form on its parent at its place, named for the language texts.
#pragma once

#include "platform/vcl/Controls.h"

template <typename T>
T* PlaceControl(TComponent* owner, TControl* parent, const char* name, int left, int top, int width,
                int height) {
    auto* control = new T(owner);
    control->Name = name;
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}
