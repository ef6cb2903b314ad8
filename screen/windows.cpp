// The scrolling windows: a line added at a window's last row scrolls the
// window up by one.
#include "os2/os2.h"
#include "screen/screen_state.h"

void add_window_line(int first_row, int last_row, const char* text) {
    // Rows count from 0, so 24 is the highest last_row; a bad range draws nothing.
    if (first_row < 0 || last_row >= SCREEN_ROWS || first_row > last_row) return;
    const BYTE fill[2] = {' ', text_attr[last_row]};
    // Only columns 1 to 78 move, so columns 0 and 79 keep what they show.
    VioScrollUp(static_cast<USHORT>(first_row), 1, static_cast<USHORT>(last_row),
                LAST_TEXT_COLUMN, 1, fill, 0);
    put_text(1, last_row, text);
    note_width[last_row] = 0;
    if (plain_output()) plain_window_line(last_row, text);
}

void add_write_line(const char* text) {
    if (is_backup()) add_window_line(7, 11, text);
}
void add_compress_line(const char* text) {
    if (is_backup()) add_window_line(13, 17, text);
}
void add_read_line(const char* text) {
    if (is_backup()) add_window_line(19, 23, text);
}
// Rows 7 to 23 span the three backup windows and rows 12 and 18 between them, hence the opposite
// test.
void add_name_line(const char* text) {
    if (!is_backup()) add_window_line(7, 23, text);
}
