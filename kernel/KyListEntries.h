// The entry names of a stored list ("Data0", "Data1" ...) shared by registry and ini lists.
#pragma once

#include <string>
#include <vector>

std::string ListEntryName(int index);

// The indexes below count that have an entry among the names, in list order. Equivalent to
// trying Data0..Data<count-1> one by one, but bounded by the entries that exist, so a
// damaged Count of two billion costs nothing.
std::vector<int> ListEntryIndexes(const std::vector<std::string>& names, int count);
