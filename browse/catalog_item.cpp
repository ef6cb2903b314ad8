// List rows of catalog records.
#include "browse/catalog_item.h"

#include <cstdio>

#include "browse/catalog_load.h"

namespace browse {

namespace {
const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

std::string date_text(FDATE date, FTIME time) {
    const unsigned day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned year = 1980u + (date >> 9);
    const unsigned seconds = (time & 0x1F) * 2u;
    const unsigned minutes = (time >> 5) & 0x3F;
    const unsigned hours = time >> 11;
    const char* month_name = (month >= 1 && month <= 12) ? MONTHS[month - 1] : "???";
    char text[40];
    std::snprintf(text, sizeof text, " %2u/%.3s/%4u  %2u:%02u:%02u ", day, month_name, year, hours,
                  minutes, seconds);
    return text;
}

std::string item_text(const char* record) {
    const std::string when = date_text(record_date(record), record_time(record));
    char line[160];
    if (is_set_line(record))
        std::snprintf(line, sizeof line, "   %s           %-50.50s", when.c_str(), "New Backup");
    else
        std::snprintf(line, sizeof line, "%3.3s%s%10ld %-50.50s", record, when.c_str(),
                      static_cast<long>(record_size(record)), record_name(record));
    std::string text = line;
    text.resize(ITEM_WIDTH, ' ');
    return text;
}

}  // namespace browse
