// State shared by the parts of the status screen module: the program
// selected, the colour tables, the row note widths, the row templates.
#pragma once

#include <cstdint>
#include <string>

#include "screen/screen.h"

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr int PROMPT_ROW = 3;
constexpr int DISK_ROW = 2;
constexpr int COUNTER_ROW = 5;
constexpr int MESSAGE_ROW = 24;
constexpr int LAST_TEXT_COLUMN = 78;
constexpr int PROMPT_COLOUR = 25;  // index of the prompt colour in text_attr
constexpr std::uint8_t MESSAGE_FILL_ATTR = 0x07;
constexpr std::uint8_t PROGRESS_CHAR = 178;

// The code page 437 double-line frame set.
extern const unsigned char BOX_CHARS[11];

extern screen_program selected_program;
extern std::uint8_t text_attr[26];
extern std::uint8_t frame_attr[25];
// Width of the field the last row note on each row covered; each row's
// value is touched only by that row's writing thread.
extern std::uint8_t note_width[25];

bool is_backup();
bool is_box_char(unsigned char c);
// The 80-byte code page 437 template of a row for the selected program.
std::string row_template(int row);

// Reset of the counters' and windows' neighbours when a program is selected.
void reset_progress();
void reset_fields();
void log_install_names();

// The screen as plain lines when standard output is not a terminal
// (plain_lines.cpp). plain_output is cheap after its first call; the others
// are called only when it is true.
bool plain_output();
void plain_window_line(int last_row, const char* text);
void plain_row_note(int row, const char* text);
void plain_disk_line(const char* text);
void plain_clear_disk_row();
// Before a prompt: the pending name, then the disk row with its note.
void plain_before_prompt();
// Before a message line and at the end of the run: what is not yet printed.
void plain_print_pending();
