// The kernel init text the main program starts its kernel with: the maker word, the
// application name, the version English.lng gives, and the settings hive.
#pragma once

#include <string>

std::string MakeKernelInitText(const std::string& appName);
