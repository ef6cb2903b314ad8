// Row notes: short texts right-aligned to end at column 78; a shorter note
// blanks what a longer earlier one left.
#include <algorithm>
#include <cstring>

#include "screen/screen_state.h"

namespace {
constexpr std::size_t MAX_NOTE = 60;
}

// An empty text blanks the old note. Longer texts keep their first 60 characters on the screen,
// while the plain output gets them whole.
void set_row_note(int row, const char* text) {
    if (row < 0 || row >= SCREEN_ROWS || !text) return;
    if (plain_output()) plain_row_note(row, text);
    const std::size_t length = std::min(std::strlen(text), MAX_NOTE);
    // After a note of 10, "ok" is written as 9 blanks and 2 letters over columns 68 to 78. The
    // extra blank keeps the note apart from text on its left.
    const std::size_t width = std::max<std::size_t>(length, note_width[row]);
    note_width[row] = static_cast<std::uint8_t>(length);
    char field[LAST_TEXT_COLUMN + 2];
    std::memset(field, ' ', width + 1 - length);
    std::memcpy(field + width + 1 - length, text, length);
    field[width + 1] = '\0';
    put_text(LAST_TEXT_COLUMN - static_cast<int>(width), row, field);
}

void set_disk_note(const char* text) { set_row_note(DISK_ROW, text); }
void set_read_note(const char* text) {
    if (is_backup()) set_row_note(23, text);
}
void set_compress_note(const char* text) {
    if (is_backup()) set_row_note(17, text);
}
void set_name_note(const char* text) {
    if (!is_backup()) set_row_note(23, text);
}
