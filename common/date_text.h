// Month names and the set stamp as the disk line shows it.
#pragma once

#include <cstdint>
#include <string>

constexpr int DATE_TEXT_LENGTH = 23;

// The month abbreviation for 1 to 12, "???" otherwise.
const char* month_name(unsigned month);

// " d/Mon/yyyy  h:mm:ss " with day and hour in two places (a blank for a
// leading zero): 23 characters. A month outside 1..12 shows as "???".
std::string stamp_date_text(std::uint16_t fdate, std::uint16_t ftime);
