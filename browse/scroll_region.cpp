// Saved regions and window placement.
#include <new>
#include <vector>

#include "browse/scroll.h"
#include "os2/os2.h"

namespace browse {

// One block holds six header bytes (cursor column, cursor row, left, top, width, height), then the
// rectangle's cells row by row at two bytes each, then the whole key line. save_region and
// restore_region must agree on this order.
struct saved_region {
    std::vector<char> bytes;
};

namespace {
constexpr int HEADER_BYTES = 6;
constexpr int ROW_BYTES = SCREEN_COLUMNS * 2;
}  // namespace

// Swaps the three background bits with the three foreground bits and leaves bits 3 and 7 in place:
// 0x1F becomes 0x79.
unsigned char highlight_colour(unsigned char colour) {
    const unsigned background = (colour >> 4) & 0x07;
    const unsigned foreground = colour & 0x07;
    return static_cast<unsigned char>((colour & 0x88) | (foreground << 4) | background);
}

saved_region* save_region(int left, int top, int width, int height) {
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    // A rectangle that starts off the screen is saved as empty, but the cursor and the key line
    // are still kept.
    if (left >= SCREEN_COLUMNS || top >= SCREEN_ROWS) {
        width = 0;
        height = 0;
    }
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (left + width > SCREEN_COLUMNS) width = SCREEN_COLUMNS - left;
    if (top + height > SCREEN_ROWS) height = SCREEN_ROWS - top;

    auto* region = new (std::nothrow) saved_region;
    // Null means there was no memory. The window can still open, since restore_region accepts
    // null, but what it covered is not put back.
    if (region == nullptr) return nullptr;
    try {
        region->bytes.resize(HEADER_BYTES + static_cast<size_t>(width) * height * 2 + ROW_BYTES);
    } catch (const std::bad_alloc&) {
        delete region;
        return nullptr;
    }
    char* b = region->bytes.data();
    USHORT row = 0, column = 0;
    // Must be read before the cursor is moved at the end of this function.
    VioGetCurPos(&row, &column, 0);
    b[0] = static_cast<char>(column);
    b[1] = static_cast<char>(row);
    b[2] = static_cast<char>(left);
    b[3] = static_cast<char>(top);
    b[4] = static_cast<char>(width);
    b[5] = static_cast<char>(height);
    char* cells = b + HEADER_BYTES;
    for (int r = 0; r < height; ++r) {
        // Set anew for each row because VioReadCellStr writes the length it read back into it.
        USHORT length = static_cast<USHORT>(width * 2);
        VioReadCellStr(cells, &length, static_cast<USHORT>(top + r), static_cast<USHORT>(left), 0);
        cells += width * 2;
    }
    USHORT length = ROW_BYTES;
    // Saved whatever the rectangle is, because draw_box may rewrite the key line for a window that
    // does not touch it.
    VioReadCellStr(cells, &length, KEY_LINE_ROW, 0, 0);
    VioSetCurPos(static_cast<USHORT>(top), static_cast<USHORT>(left), 0);
    return region;
}

// Uses up the region: it is deleted here and must not be passed again. Overlapping windows have to
// be closed in reverse order of opening, or old contents cover newer ones.
void restore_region(saved_region* region) {
    if (region == nullptr) return;
    const char* b = region->bytes.data();
    const auto byte = [b](int i) { return static_cast<unsigned char>(b[i]); };
    const int column = byte(0), row = byte(1);
    const int left = byte(2), top = byte(3), width = byte(4), height = byte(5);
    const char* cells = b + HEADER_BYTES;
    for (int r = 0; r < height; ++r) {
        if (width > 0)
            VioWrtCellStr(cells, static_cast<USHORT>(width * 2), static_cast<USHORT>(top + r),
                          static_cast<USHORT>(left), 0);
        cells += width * 2;
    }
    VioWrtCellStr(cells, ROW_BYTES, KEY_LINE_ROW, 0, 0);
    VioSetCurPos(static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
    delete region;
}

// Cuts the inside size first, then finds the inside's top left cell, leaving room for the frame.
// Callers must use the changed w and h from then on.
void place_window(int& x, int& y, int& w, int& h, int placement) {
    if (w > MAX_INNER_WIDTH) w = MAX_INNER_WIDTH;
    if (h > MAX_INNER_HEIGHT) h = MAX_INNER_HEIGHT;
    const int centre_x = (MAX_INNER_WIDTH - w) / 2 + 1;
    // The last inside column is then 78, with the frame in 79.
    const int right_x = 79 - w;
    const int middle_y = (MAX_INNER_HEIGHT - h) / 2 + 1;
    // The last inside row is then 22 and the frame is in row 23, just above the key line.
    const int bottom_y = 23 - h;
    switch (placement) {
        case PLACE_TOP_LEFT: x = 1; y = 1; break;
        case PLACE_TOP_CENTRE: x = centre_x; y = 1; break;
        case PLACE_TOP_RIGHT: x = right_x; y = 1; break;
        case PLACE_MIDDLE_LEFT: x = 1; y = middle_y; break;
        case PLACE_CENTRE: x = centre_x; y = middle_y; break;
        case PLACE_MIDDLE_RIGHT: x = right_x; y = middle_y; break;
        case PLACE_BOTTOM_LEFT: x = 1; y = bottom_y; break;
        case PLACE_BOTTOM_CENTRE: x = centre_x; y = bottom_y; break;
        case PLACE_BOTTOM_RIGHT: x = right_x; y = bottom_y; break;
        case PLACE_UPPER_CENTRE:
            x = centre_x;
            // Centres within rows 1 to 11: a height of 3 gives y = 5. Taller windows can come out
            // below 1 and are moved to row 1.
            y = (11 - h) / 2 + 1;
            if (y < 1) y = 1;
            break;
        // An unknown placement leaves x and y as the caller set them.
        default: break;
    }
}

}  // namespace browse
