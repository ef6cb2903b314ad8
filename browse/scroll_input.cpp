// The line editor: a prompt and an edit field in a centred window.
#include <algorithm>
#include <cctype>
#include <cstdarg>

#include "browse/scroll.h"
#include "browse/scroll_text.h"
#include "os2/os2.h"

namespace browse {

namespace {
// The cast matters: isalnum is undefined for negative values, which characters above 127 have
// where char is signed.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Skips separators to the left, then the word itself. In "one, two" the cursor goes from 8 to 5
// and from there to 0.
size_t previous_word_start(const std::string& text, size_t k) {
    while (k > 0 && !is_word_char(text[k - 1])) --k;
    while (k > 0 && is_word_char(text[k - 1])) --k;
    return k;
}

// Skips the rest of the word, then the separators after it: in "one, two" from 0 to 5, then to the
// end at 8.
size_t next_word_start(const std::string& text, size_t k) {
    while (k < text.size() && is_word_char(text[k])) ++k;
    while (k < text.size() && !is_word_char(text[k])) ++k;
    return k;
}

struct field {
    int row;
    int column;
    int width;
};

// Padding to the full width wipes characters left over from a longer text. Only characters are
// written, so the colour set by draw_box stays.
void show_field(const field& f, const std::string& text) {
    std::string shown = text;
    shown.resize(static_cast<size_t>(f.width), ' ');
    write_text(shown, f.row, f.column);
}

struct input_window {
    saved_region* region;  // what the window covers, put back when it closes
    field f;
};

// The prompt in a centred box, the field beside it when both fit one row,
// else on a second row under a prompt cut short with "...".
input_window open_input_window(const std::string& prompt, int maximum, const std::string& labels) {
    const int prompt_length = static_cast<int>(prompt.size());
    // One blank separates prompt and field. "File for dump" has 13 characters, so its offset is
    // 14, and with a field of 64 the row needs 78 columns.
    const int offset = std::min(prompt_length + 1, 77);
    const bool one_row = maximum + offset <= MAX_INNER_WIDTH;
    int width = one_row ? offset + maximum : std::max(maximum, offset);
    int height = one_row ? 1 : 2;
    int x = 0, y = 0;
    place_window(x, y, width, height, PLACE_CENTRE);
    // Must come before draw_box, which overwrites these cells. The extra column or row on each
    // side holds the frame.
    saved_region* region = save_region(x - 1, y - 1, width + 2, height + 2);
    draw_box(x, y, width, height, INPUT_COLOUR, "", labels);
    write_text(prompt.substr(0, static_cast<size_t>(width)), y, x);
    if (!one_row && width > prompt_length + 4) write_text("...", y, x + prompt_length);
    return {region, one_row ? field{y, x + offset, maximum} : field{y + 1, x, maximum}};
}

// An editing key on text with the cursor at k: moves, erasures, and a
// character typed while the text is shorter than maximum.
void edit_text(std::string& text, size_t& k, int key, int maximum) {
    // Every case keeps k between 0 and text.size(), which erase and insert need in order not to
    // throw.
    switch (key) {
        case KEY_BACKSPACE:
            if (k > 0) text.erase(--k, 1);
            break;
        case KEY_DELETE:
            if (k < text.size()) text.erase(k, 1);
            break;
        case KEY_LEFT:
            if (k > 0) --k;
            break;
        case KEY_RIGHT:
            if (k < text.size()) ++k;
            break;
        case KEY_CTRL_LEFT: k = previous_word_start(text, k); break;
        case KEY_CTRL_RIGHT: k = next_word_start(text, k); break;
        case KEY_HOME: k = 0; break;
        case KEY_END: k = text.size(); break;
        case KEY_CTRL_HOME:
            text.erase(0, k);
            k = 0;
            break;
        case KEY_CTRL_END: text.erase(k); break;
        default:
            // read_key gives extended keys codes from 256 up, so those without a case above are
            // ignored here rather than inserted.
            if (key >= 1 && key <= 255 && static_cast<int>(text.size()) < maximum) {
                text.insert(k, 1, static_cast<char>(key));
                ++k;
            }
            break;
    }
}
}  // namespace

// Edits text in place, so changes stay in it even after Escape or a cancel. Return gives the final
// length, which may be 0; the other two exits give their own codes.
int input_line(std::string& text, int maximum, const input_key_filter& filter,
               const std::string& labels, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string prompt = format_text_v(format, arguments);
    va_end(arguments);

    // The field is as wide as maximum, so this limit keeps it inside the window.
    maximum = std::clamp(maximum, 0, MAX_INNER_WIDTH);
    const input_window window = open_input_window(prompt, maximum, labels);
    const field& f = window.f;
    // A longer text would put the cursor and the length test in edit_text beyond the field.
    if (static_cast<int>(text.size()) > maximum) text.resize(static_cast<size_t>(maximum));
    show_field(f, text);
    size_t k = text.size();

    for (;;) {
        VioSetCurPos(static_cast<USHORT>(f.row), static_cast<USHORT>(f.column + static_cast<int>(k)), 0);
        int key = read_key();
        if (filter) {
            // The filter sees the key before the editor does. A verdict of 0 or more replaces the
            // key, FILTER_KEEP passes it on unchanged, FILTER_CANCEL closes the window, and other
            // negative values swallow the key.
            const int verdict = filter(key, static_cast<int>(k));
            if (verdict == FILTER_CANCEL) {
                restore_region(window.region);
                return INPUT_CANCELLED;
            }
            if (verdict >= 0) key = verdict;
            else if (verdict != FILTER_KEEP) continue;
        }
        switch (key) {
            case KEY_ESCAPE:
                // restore_region also frees the region, so each way out calls it exactly once.
                restore_region(window.region);
                return INPUT_ESCAPE;
            case KEY_RETURN:
                restore_region(window.region);
                return static_cast<int>(text.size());
            // The dump asks for its file name through input_line, so a second window opens over
            // this one and is put back before editing goes on.
            case KEY_TAB: dump_screen(); break;
            default: edit_text(text, k, key, maximum); break;
        }
        show_field(f, text);
    }
}

}  // namespace browse
