// What the account dialogs share: a name box that is editable only for a new name, and the
// shipped pictures.
#pragma once

#include "ui/PlaceControl.h"

#include <string>

class TEdit;
class TImageList;

// A new account is named in the box; an existing one keeps its name.
void SetNameBoxEditable(TEdit* box, bool editable);
// Adds the shipped icon of that file name (in the program's Icons folder) to the list.
void AddProgramIcon(TImageList& images, const std::string& fileName, bool greyed = false);
