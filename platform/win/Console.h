// Lines for the terminal a program was started from, in its UTF-8.
#pragma once

#include <string>

void WriteConsoleLine(const std::string& ansiText);
void WriteErrorLine(const std::string& ansiText);
