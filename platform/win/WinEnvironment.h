// Environment values, converted from the process's UTF-8 to 1251.
#pragma once

#include <string>

// False when the variable is not set or its value has no 1251 form.
bool GetEnvironmentVariableA(const std::string& name, std::string& value);
