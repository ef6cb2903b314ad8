// Message lines: each scrolls the whole screen up and stays readable after
// the program ends.
#include <cstdio>
#include <cstring>

#include "os2/os2.h"
#include "os2/terminal.h"
#include "screen/screen_state.h"

void show_message(const char* text) {
    if (plain_output()) plain_print_pending();  // what the screen showed before it
    const BYTE fill[2] = {' ', MESSAGE_FILL_ATTR};
    VioScrollUp(0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1, 1, fill, 0);
    put_text(0, MESSAGE_ROW, text);
}

void note_line(const char* text) {
    log_line(0, text);
    terminal_show_line(text);
}

void show_statistic(std::int32_t value, const char* suffix) {
    char text[SCREEN_COLUMNS];
    // The magnitude in 64 bits, so the smallest 32-bit value shows right.
    const long long v = value;
    std::snprintf(text, sizeof text, "%lld%s", v, suffix ? suffix : "");
    show_message(text);
    log_line(0, text);
}
