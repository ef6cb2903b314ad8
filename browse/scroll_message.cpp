// One-line message boxes, alerts and the help text box.
#include <algorithm>
#include <cstdarg>

#include "browse/scroll.h"
#include "browse/scroll_text.h"
#include "os2/os2.h"

namespace browse {

namespace {
// The caller owns the returned region and closes the box by passing it to restore_region. Text
// wider than the window is cut, and the 3 rows saved are the text row and the frame above and
// below it.
saved_region* open_box_with_text(int placement, unsigned char colour, const std::string& text) {
    int width = std::min<int>(static_cast<int>(text.size()), MAX_INNER_WIDTH);
    int height = 1;
    int x = 0, y = 0;
    place_window(x, y, width, height, placement);
    saved_region* region = save_region(x - 1, y - 1, width + 2, 3);
    draw_box(x, y, width, height, colour, "", "");
    write_text(text.substr(0, static_cast<size_t>(width)), y, x);
    return region;
}

// Waits for any key; a Tab makes a screen dump first.
void wait_any_key() {
    // Just one key is read: after the dump the wait is over, without a second key.
    if (read_key() == KEY_TAB) dump_screen();
}
}  // namespace

// Returns at once with the box still on the screen, so it can stand there while work goes on.
saved_region* open_message_box(int placement, unsigned char colour, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = format_text_v(format, arguments);
    va_end(arguments);
    return open_box_with_text(placement, colour, text);
}

void alert(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = format_text_v(format, arguments);
    va_end(arguments);
    saved_region* region = open_box_with_text(PLACE_CENTRE, ALERT_COLOUR, text);
    // 400 Hz for 250 milliseconds, sounded once the box is visible.
    DosBeep(400, 250);
    wait_any_key();
    restore_region(region);
}

void show_text_box(const std::vector<std::string>& lines) {
    int width = 0;
    for (const auto& line : lines) width = std::max(width, static_cast<int>(line.size()));
    int height = static_cast<int>(lines.size());
    int x = 0, y = 0;
    place_window(x, y, width, height, PLACE_TOP_CENTRE);
    saved_region* region = save_region(x - 1, y - 1, width + 2, height + 2);
    draw_box(x, y, width, height, TEXT_BOX_COLOUR, "", "");
    // place_window may have cut the height below the number of lines. The row test stops at the
    // last inside row, so surplus lines are not written over the frame.
    for (size_t i = 0; i < lines.size() && y + static_cast<int>(i) <= MAX_INNER_HEIGHT; ++i)
        write_text(lines[i].substr(0, static_cast<size_t>(width)), y + static_cast<int>(i), x);
    wait_any_key();
    restore_region(region);
}

}  // namespace browse
