// The scrolling list: a framed window of items with a highlighted current
// item, moved by the cursor keys and by the user's key handler.
#include <algorithm>

#include "browse/scroll.h"
#include "os2/os2.h"

namespace browse {

namespace {
// cur must stay within top to top + h - 1, because its screen row is computed as y + cur - top.
// The draw function and the texts are references to run_list's arguments and are valid only while
// it runs.
struct list_window {
    int x, y, w, h;
    unsigned char colour;
    int top = 0;  // first visible item
    int cur = 0;  // current item
    const list_draw_function& draw;
    const std::string& title;
    const std::string& labels;
};

// The cursor is put at the start of the row before the call, so a draw function may also write at
// the cursor.
void draw_item(const list_window& list, int index, int row) {
    VioSetCurPos(static_cast<USHORT>(row), static_cast<USHORT>(list.x), 0);
    list.draw(index, list.x, row, list.w);
}

// Asks for all h rows without looking at the count. The draw function must therefore cope with
// indexes past the last item, and with index 0 of an empty list.
void redraw(const list_window& list) {
    draw_box(list.x, list.y, list.w, list.h, list.colour, list.title, list.labels);
    for (int i = 0; i < list.h; ++i) draw_item(list, list.top + i, list.y + i);
}

// Changes attributes only, so the same call sets and removes the highlight without drawing the
// item again.
void paint_current(const list_window& list, unsigned char colour) {
    const BYTE attribute = colour;
    VioWrtNAttr(&attribute, static_cast<USHORT>(list.w), static_cast<USHORT>(list.y + list.cur - list.top),
                static_cast<USHORT>(list.x), 0);
}

// Moves the inside by one row and leaves the frame alone. Scrolling down opens a blank row at the
// top, scrolling up one at the bottom, and the caller draws the new item there.
void scroll_rectangle(const list_window& list, bool down) {
    const BYTE blank[2] = {' ', list.colour};
    const auto top = static_cast<USHORT>(list.y), left = static_cast<USHORT>(list.x);
    const auto bottom = static_cast<USHORT>(list.y + list.h - 1);
    const auto right = static_cast<USHORT>(list.x + list.w - 1);
    if (down)
        VioScrollDn(top, left, bottom, right, 1, blank, 0);
    else
        VioScrollUp(top, left, bottom, right, 1, blank, 0);
}

// Within the window only cur changes; run_list paints the highlight in its next pass.
void move_up(list_window& list) {
    if (list.cur == 0) return;
    const bool on_top_row = list.cur == list.top;
    --list.cur;
    if (on_top_row) {
        --list.top;
        scroll_rectangle(list, true);
        draw_item(list, list.top, list.y);
    }
}

// With h = 5, top = 3 and cur = 7 the current item is on the bottom row (7 - 3 = 4): cur becomes
// 8, top 4, and item 8 is drawn on row y + 4. An empty list returns at the first test.
void move_down(list_window& list, int count) {
    if (list.cur >= count - 1) return;
    const bool on_bottom_row = list.cur - list.top == list.h - 1;
    ++list.cur;
    if (on_bottom_row) {
        ++list.top;
        scroll_rectangle(list, false);
        draw_item(list, list.top + list.h - 1, list.y + list.h - 1);
    }
}

// The window moves only when the item is out of view, and the item then becomes the top row.
void make_current(list_window& list, int item, int count) {
    list.cur = std::clamp(item, 0, std::max(count - 1, 0));
    if (list.cur < list.top || list.cur >= list.top + list.h) list.top = list.cur;
    redraw(list);
}

enum class list_step { go_on, close };

// After close the region is already restored and freed, so the caller must return without touching
// it.
list_step default_key(list_window& list, int key, int count, saved_region* region) {
    switch (key) {
        case KEY_ESCAPE:
            restore_region(region);
            return list_step::close;
        case KEY_UP: move_up(list); break;
        case KEY_DOWN: move_down(list, count); break;
        case KEY_HOME:
            list.cur = list.top = 0;
            redraw(list);
            break;
        case KEY_END:
            list.cur = std::max(count - 1, 0);
            // Puts the last item on the bottom row: 30 items in 10 rows give cur 29 and top 20. A
            // list shorter than the window keeps top at 0.
            list.top = std::max(list.cur - list.h + 1, 0);
            redraw(list);
            break;
        case KEY_PGUP:
            // Pages are half the height, rounded up, so 9 and 10 rows both move by 5. The current
            // item changes only when it would fall outside the window.
            list.top = std::max(list.top - (list.h + 1) / 2, 0);
            if (list.cur > list.top + list.h - 1) list.cur = list.top + list.h - 1;
            redraw(list);
            break;
        case KEY_PGDN:
            // Stops with the last item on the bottom row: with 30 items, 10 rows and top 18, the
            // smaller of 23 and 20 is taken.
            list.top = std::max(std::min(list.top + (list.h + 1) / 2, count - list.h), 0);
            if (list.cur < list.top) list.cur = list.top;
            redraw(list);
            break;
        case KEY_TAB: dump_screen(); break;
        default: break;
    }
    return list_step::go_on;
}
}  // namespace

// count is a reference read again for each key, so a handler may change it while the list is open.
// The window height stays as computed at the start.
void run_list(int placement, int width, unsigned char colour, int& count,
              const list_draw_function& draw, const list_key_handler& handler,
              const std::string& title, const std::string& labels) {
    int x = 0, y = 0, w = width;
    // An empty list still gets one (blank) row, so its frame stays a window.
    int h = std::max(count, 1);
    place_window(x, y, w, h, placement);
    saved_region* region = save_region(x - 1, y - 1, w + 2, h + 2);
    list_window list{x, y, w, h, colour, 0, 0, draw, title, labels};
    redraw(list);
    const unsigned char highlight = highlight_colour(colour);

    for (;;) {
        VioSetCurPos(static_cast<USHORT>(list.y + list.cur - list.top), static_cast<USHORT>(list.x), 0);
        paint_current(list, highlight);
        const int key = read_key();
        const int result = handler ? handler(key, list.cur) : LIST_DEFAULT;
        // The highlight comes off before anything moves; otherwise a scroll would carry it along
        // to another row.
        paint_current(list, colour);

        // A result of 0 or more names the item to make current.
        if (result >= 0) {
            make_current(list, result, count);
            continue;
        }
        switch (result) {
            case LIST_CLOSE: restore_region(region); return;
            case LIST_NO_ACTION: break;
            // The item is drawn again before the move, while cur still points to it, so a change
            // made by the handler shows.
            case LIST_REDRAW_UP:
                draw_item(list, list.cur, list.y + list.cur - list.top);
                move_up(list);
                break;
            case LIST_REDRAW_DOWN:
                draw_item(list, list.cur, list.y + list.cur - list.top);
                move_down(list, count);
                break;
            default: {
                // Any other negative result is a key code with its sign changed, carried out in
                // place of the key pressed.
                const int acted_key = result == LIST_DEFAULT ? key : -result;
                if (default_key(list, acted_key, count, region) == list_step::close) return;
                break;
            }
        }
    }
}

}  // namespace browse
