// How a catalog record reads in the browser's list.
#pragma once

#include <string>

namespace browse {

constexpr int ITEM_WIDTH = 78;

// The 78 characters of one list row: disk, date and time, size and name, or
// the date and "New Backup" for a set line.
std::string item_text(const char* record);

}  // namespace browse
