// The class library's plain message dialog: through the message sink, never blocking.
#pragma once

#include <string>

void ShowMessage(const std::string& text);
