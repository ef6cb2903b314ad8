// How a catalog record reads in the browser's list.
#pragma once

#include <string>

#include "os2/os2.h"

namespace browse {

constexpr int ITEM_WIDTH = 78;

// 23 characters: " dd/Mon/yyyy  hh:mm:ss ". A damaged month (0 or 13 to 15)
// shows as "???".
std::string date_text(FDATE date, FTIME time);

// The 78 characters of one list row: disk, date and time, size and name, or
// the date and "New Backup" for a set line.
std::string item_text(const char* record);

}  // namespace browse
