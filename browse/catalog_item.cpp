// List rows of catalog records.
#include "browse/catalog_item.h"

#include <cstdio>

#include "browse/catalog_load.h"
#include "common/date_text.h"

namespace browse {

std::string item_text(const char* record) {
    const std::string when = stamp_date_text(record_date(record), record_time(record));
    char line[160];
    // In both forms 11 cells lie between date and text: blanks on a set line, the ten-digit size
    // and a blank on an entry. %3.3s is needed because no zero byte need follow the disk digits.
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
