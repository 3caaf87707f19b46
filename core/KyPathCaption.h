// Shows a path in a label within a given size, on the label's own font: folders after the
// path's head give way to "..\" until it fits, and a name still too long gets a blank at
// which the label can wrap onto a second line.
#pragma once

#include <string>

class TLabel;

void SetPathCaption(const std::string& path, TLabel* label, int width, int height);
