// The class library's plain message dialog: a message box under the program's caption.
#pragma once

#include <string>

void ShowMessage(const std::string& text);
