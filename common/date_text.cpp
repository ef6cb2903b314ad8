/*
 * Turns packed date and time words into the fixed-width stamp text.
 */
#include "common/date_text.h"

#include <cstdio>

const char* month_name(unsigned month) {
    static const char* const names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The four-bit month field can also hold 0 and 13 to 15.
    return month >= 1 && month <= 12 ? names[month - 1] : "???";
}

std::string stamp_date_text(std::uint16_t fdate, std::uint16_t ftime) {
    const unsigned day = fdate & 0x1F;
    const unsigned month = (fdate >> 5) & 0x0F;
    const unsigned year = 1980u + (fdate >> 9);
    const unsigned hours = ftime >> 11;
    const unsigned minutes = (ftime >> 5) & 0x3F;
    const unsigned seconds = (ftime & 0x1F) * 2u;
    // Every field keeps its width (the year ends at 2107), so 23 characters plus the zero always
    // fit.
    char text[DATE_TEXT_LENGTH + 1];
    std::snprintf(text, sizeof text, " %2u/%s/%4u  %2u:%02u:%02u ", day, month_name(month), year, hours,
                  minutes, seconds);
    return text;
}
