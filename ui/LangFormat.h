// Language texts that name something: each "%s" of the text, in order, takes the next
// argument; an argument with no "%s" left follows the text after a blank.
#pragma once

#include <string>
#include <vector>

std::string FormatLangString(const std::string& key, const std::string& argument);
std::string FormatLangString(const std::string& key, const std::vector<std::string>& arguments);
