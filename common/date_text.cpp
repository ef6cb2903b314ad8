#include "common/date_text.h"

#include <cstdio>

std::string stamp_date_text(std::uint16_t fdate, std::uint16_t ftime) {
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const unsigned day = fdate & 0x1F;
    const unsigned month = (fdate >> 5) & 0x0F;
    const unsigned year = 1980u + (fdate >> 9);
    const unsigned hours = ftime >> 11;
    const unsigned minutes = (ftime >> 5) & 0x3F;
    const unsigned seconds = (ftime & 0x1F) * 2u;
    const char* month_name = (month >= 1 && month <= 12) ? months[month - 1] : "???";
    char text[DATE_TEXT_LENGTH + 1];
    std::snprintf(text, sizeof text, " %2u/%s/%4u  %2u:%02u:%02u ", day, month_name, year, hours,
                  minutes, seconds);
    return text;
}
