// The disk line on row 2: which backup disk is in use and when it was made.
#include <cstdio>
#include <cstring>

#include "common/date_text.h"
#include "screen/screen_state.h"

// Both words are packed bit fields: date 0x1A2B gives day 11, month 1 and year 1980 + 13 = 1993.
// Seconds are stored halved, so they come out even.
void format_disk_date(std::uint16_t date, std::uint16_t time, char* out) {
    const unsigned day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned year = 1980 + (date >> 9);
    const unsigned seconds = (time & 0x1F) * 2;
    const unsigned minutes = (time >> 5) & 0x3F;
    const unsigned hours = time >> 11;
    std::snprintf(out, 24, "%2u/%.3s/%4u %02u:%02u:%02u", day, month_name(month), year, hours,
                  minutes, seconds);
}

int show_disk_line(const char* disk_text, std::uint16_t date, std::uint16_t time) {
    char digits[4] = {'0', '0', '0', '\0'};
    if (disk_text)
        for (int i = 0; i < 3 && disk_text[i]; ++i) digits[i] = disk_text[i];
    // Text "012" gives 12; a null text leaves the zeros and gives 0.
    const int number = 100 * (digits[0] - '0') + 10 * (digits[1] - '0') + (digits[2] - '0');
    char line[80] = "";
    if (is_backup() || std::strcmp(digits, "000") != 0) {
        char stamp[24];
        format_disk_date(date, time, stamp);
        std::snprintf(line, sizeof line, "ZARNSAV disk no %3.3s - Dated %s", digits, stamp);
    }
    put_text(1, DISK_ROW, line);
    if (plain_output()) plain_disk_line(line);
    // Counts the columns right of the line as an old note: a line of 48 characters gives 29, so
    // the next set_row_note starts at column 49 and blanks up to column 78.
    const int width = 77 - static_cast<int>(std::strlen(line));
    note_width[DISK_ROW] = static_cast<std::uint8_t>(width > 0 ? width : 0);
    return number;
}
