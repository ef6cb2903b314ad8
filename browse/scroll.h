// The browser's text-window module: framed windows that pop up over the
// 80x25 text screen and put back what they covered, a scrolling list driven
// by a draw function and a key handler, one-line message boxes, a line
// editor, a help text box, the function-key line on row 24, and screen
// dumps appended to a file. Everything is drawn straight through the Vio
// calls of the os2 layer; keys come from KbdCharIn.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace browse {

// ---- screen geometry
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int KEY_LINE_ROW = 24;
constexpr int MAX_INNER_WIDTH = 78;
constexpr int MAX_INNER_HEIGHT = 22;

// ---- placement codes: where a window's inner area goes
constexpr int PLACE_TOP_LEFT = -1;
constexpr int PLACE_TOP_CENTRE = -2;
constexpr int PLACE_TOP_RIGHT = -3;
constexpr int PLACE_MIDDLE_LEFT = -4;
constexpr int PLACE_CENTRE = -5;
constexpr int PLACE_MIDDLE_RIGHT = -6;
constexpr int PLACE_BOTTOM_LEFT = -7;
constexpr int PLACE_BOTTOM_CENTRE = -8;
constexpr int PLACE_BOTTOM_RIGHT = -9;
constexpr int PLACE_UPPER_CENTRE = -10;

// ---- key codes from read_key: a character code, or 256 + scan code
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_RETURN = 13;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_F1 = 315;
constexpr int KEY_F2 = 316;
constexpr int KEY_F3 = 317;
constexpr int KEY_F4 = 318;
constexpr int KEY_F5 = 319;
constexpr int KEY_F6 = 320;
constexpr int KEY_F7 = 321;
constexpr int KEY_F8 = 322;
constexpr int KEY_F9 = 323;
constexpr int KEY_F10 = 324;
constexpr int KEY_HOME = 327;
constexpr int KEY_UP = 328;
constexpr int KEY_PGUP = 329;
constexpr int KEY_LEFT = 331;
constexpr int KEY_RIGHT = 333;
constexpr int KEY_END = 335;
constexpr int KEY_DOWN = 336;
constexpr int KEY_PGDN = 337;
constexpr int KEY_DELETE = 339;
constexpr int KEY_CTRL_LEFT = 371;
constexpr int KEY_CTRL_RIGHT = 372;
constexpr int KEY_CTRL_END = 373;
constexpr int KEY_CTRL_HOME = 375;
constexpr int KEY_ALT_F = 289;
constexpr int KEY_ALT_N = 305;
constexpr int KEY_ALT_P = 281;

// ---- list handler results
constexpr int LIST_CLOSE = -599;
constexpr int LIST_REDRAW_UP = -515;
constexpr int LIST_REDRAW_DOWN = -514;
constexpr int LIST_NO_ACTION = -513;
constexpr int LIST_DEFAULT = -512;
// Any other negative result acts as the key -result; 0 or more makes that
// item current.

// ---- input_line filter results and input_line results
constexpr int FILTER_CANCEL = -599;
constexpr int FILTER_KEEP = -512;
constexpr int INPUT_ESCAPE = -1;
constexpr int INPUT_CANCELLED = -2;

// ---- colours the module uses itself
constexpr unsigned char ALERT_COLOUR = 0x47;
constexpr unsigned char INPUT_COLOUR = 0x31;
constexpr unsigned char TEXT_BOX_COLOUR = 0x20;
constexpr unsigned char KEY_LINE_COLOUR = 0x17;
constexpr unsigned char KEY_NUMBER_COLOUR = 0x31;

// The list colour with foreground and background exchanged; blink and
// intensity stay.
unsigned char highlight_colour(unsigned char colour);

// ---- saved regions
// The cells a window covers, with row 24 and the cursor, so that closing the
// window puts the screen back as it was. Byte layout: cursor column, cursor
// row, left, top, width, height, the region's cells row by row, then the 80
// cells of row 24.
struct saved_region;

// Null when memory is short; the window is then drawn but never put back.
// Moves the cursor to (top, left).
saved_region* save_region(int left, int top, int width, int height);
// Writes the cells and row 24 back, puts the cursor back and frees the
// region; null is accepted and does nothing.
void restore_region(saved_region* region);

// Cuts w to 78 and h to 22, then sets x and y by the placement code; any
// other code leaves x and y as they are.
void place_window(int& x, int& y, int& w, int& h, int placement);

// ---- drawing
void draw_box(int x, int y, int w, int h, unsigned char colour, const std::string& title,
              const std::string& labels);
void draw_key_line(const std::string& labels);
// The twelve label widths draw_key_line gives the comma-separated labels;
// they add up to 65.
std::vector<int> key_label_widths(const std::string& labels);

// ---- keys
int read_key();

// ---- the scrolling list
// Writes item `index` at (column, row) in `width` cells; nothing for an
// index at or beyond the item count.
using list_draw_function = std::function<void(int index, int column, int row, int width)>;
// Gets (key, current item) and returns a list handler result.
using list_key_handler = std::function<int(int key, int current)>;

// Runs until Escape or LIST_CLOSE. `count` is read again on End, Down and
// PgDn, so the caller may change it while the list runs.
void run_list(int placement, int width, unsigned char colour, int& count,
              const list_draw_function& draw, const list_key_handler& handler,
              const std::string& title, const std::string& labels);

// ---- message boxes, input, help
saved_region* open_message_box(int placement, unsigned char colour, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void alert(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Gets (key, cursor position); returns FILTER_CANCEL, FILTER_KEEP, another
// negative value to ignore the key, or a key code to use in its place.
using input_key_filter = std::function<int(int key, int position)>;

// `text` holds the initial text and receives the edited text (also on
// Escape). Returns its length, INPUT_ESCAPE or INPUT_CANCELLED.
int input_line(std::string& text, int maximum, const input_key_filter& filter,
               const std::string& labels, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void show_text_box(const std::vector<std::string>& lines);

// Asks for a file name and appends the screen, one line per row with
// trailing blanks dropped and LF endings, to that file.
void dump_screen();

}  // namespace browse
