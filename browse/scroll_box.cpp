// Window frames and the function-key line on row 24.
#include <algorithm>

#include "browse/scroll.h"
#include "os2/os2.h"

namespace browse {

namespace {
// Frame characters of code page 437.
constexpr char FRAME_TOP_LEFT = '\xC9';
constexpr char FRAME_TOP_RIGHT = '\xBB';
constexpr char FRAME_BOTTOM_LEFT = '\xC8';
constexpr char FRAME_BOTTOM_RIGHT = '\xBC';
constexpr char FRAME_ACROSS = '\xCD';
constexpr char FRAME_DOWN = '\xBA';

// The numbers 1 to 9 take one cell each and 10 to 12 two each, 15 in all, so 65 label columns
// complete a row of 80 cells.
constexpr int MAX_LABELS = 12;
constexpr int MAX_LABEL_WIDTH = 20;
constexpr int LABEL_COLUMNS = 65;

void put_char(char c, int row, int column) {
    VioWrtNChar(&c, 1, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
}

// The result has exactly MAX_LABELS entries, which the indexing in draw_key_line relies on.
// Missing or empty labels come out as "", so "a,,b" gives "a", "", "b" and nine more empty ones.
// Text after the twelfth comma is dropped.
std::vector<std::string> split_labels(const std::string& text) {
    std::vector<std::string> labels(MAX_LABELS);
    size_t start = 0;
    for (int i = 0; i < MAX_LABELS && start <= text.size(); ++i) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        labels[i] = text.substr(start, std::min<size_t>(comma - start, MAX_LABEL_WIDTH));
        start = comma + 1;
    }
    return labels;
}

// Starts from the label lengths, then takes single columns from the widest or gives them to the
// narrowest until the sum is exactly LABEL_COLUMNS. On a tie the leftmost label goes first: twelve
// empty labels end as five of width 6 and seven of width 5.
std::vector<int> widths_of(const std::vector<std::string>& labels) {
    std::vector<int> widths;
    int sum = 0;
    for (const auto& label : labels) {
        widths.push_back(static_cast<int>(label.size()));
        sum += widths.back();
    }
    while (sum > LABEL_COLUMNS) {
        auto widest = std::max_element(widths.begin(), widths.end());
        --*widest;
        --sum;
    }
    while (sum < LABEL_COLUMNS) {
        int chosen = -1;
        for (int i = 0; i < MAX_LABELS; ++i)
            if (widths[i] < MAX_LABEL_WIDTH && (chosen < 0 || widths[i] < widths[chosen])) chosen = i;
        ++widths[chosen];  // 12 labels of at most 20 always reach 65
        ++sum;
    }
    return widths;
}
}  // namespace

// Takes the same two steps as draw_key_line, so the widths agree with the columns drawn there for
// a text that is not empty.
std::vector<int> key_label_widths(const std::string& labels) { return widths_of(split_labels(labels)); }

void draw_key_line(const std::string& text) {
    const BYTE line_colour = KEY_LINE_COLOUR;
    // The colour goes on first because the blanking below writes characters only.
    VioWrtNAttr(&line_colour, SCREEN_COLUMNS, KEY_LINE_ROW, 0, 0);
    if (text.empty()) {
        const char blank = ' ';
        VioWrtNChar(&blank, SCREEN_COLUMNS, KEY_LINE_ROW, 0, 0);
        return;
    }
    const std::vector<std::string> labels = split_labels(text);
    const std::vector<int> widths = widths_of(labels);
    std::string cells;
    // VioWrtCellStr expects pairs of character and attribute bytes, so both are pushed together in
    // that order.
    const auto add = [&cells](char c, unsigned char colour) {
        cells.push_back(c);
        cells.push_back(static_cast<char>(colour));
    };
    for (int i = 0; i < MAX_LABELS; ++i) {
        const int number = i + 1;
        if (number >= 10) add('1', KEY_NUMBER_COLOUR);
        add(static_cast<char>('0' + number % 10), KEY_NUMBER_COLOUR);
        // A label longer than its width is cut here, a shorter one is filled with blanks.
        for (int k = 0; k < widths[i]; ++k)
            add(k < static_cast<int>(labels[i].size()) ? labels[i][k] : ' ', KEY_LINE_COLOUR);
    }
    VioWrtCellStr(cells.data(), static_cast<USHORT>(cells.size()), KEY_LINE_ROW, 0, 0);
}

// x, y, w and h describe the inside; the frame lies one cell outside it. A side that would fall
// off the screen at the left, right or top is left out, but the bottom side is drawn in any case,
// so row y + h must exist.
void draw_box(int x, int y, int w, int h, unsigned char colour, const std::string& title,
              const std::string& labels) {
    const bool has_top = y > 0;
    const bool has_left = x > 0;
    const bool has_right = x + w < SCREEN_COLUMNS;
    const int top = has_top ? y - 1 : y;
    const int bottom = y + h;
    const int left = has_left ? x - 1 : x;
    const int right = has_right ? x + w : x + w - 1;

    // Filling the whole rectangle, frame included, sets its colour. The frame and title writes
    // that follow change characters only and depend on it.
    const BYTE blank[2] = {' ', colour};
    for (int row = top; row <= bottom; ++row)
        if (right >= left)
            VioWrtNCell(blank, static_cast<USHORT>(right - left + 1), static_cast<USHORT>(row),
                        static_cast<USHORT>(left), 0);

    if (w > 0) {
        if (has_top) {
            const char across = FRAME_ACROSS;
            VioWrtNChar(&across, static_cast<USHORT>(w), static_cast<USHORT>(y - 1), static_cast<USHORT>(x), 0);
        }
        const char across = FRAME_ACROSS;
        VioWrtNChar(&across, static_cast<USHORT>(w), static_cast<USHORT>(bottom), static_cast<USHORT>(x), 0);
    }
    for (int row = y; row < bottom; ++row) {
        if (has_left) put_char(FRAME_DOWN, row, x - 1);
        if (has_right) put_char(FRAME_DOWN, row, x + w);
    }
    if (has_top && has_left) put_char(FRAME_TOP_LEFT, y - 1, x - 1);
    if (has_top && has_right) put_char(FRAME_TOP_RIGHT, y - 1, x + w);
    // The bottom row is always there, so these corners depend on their side alone.
    if (has_left) put_char(FRAME_BOTTOM_LEFT, bottom, x - 1);
    if (has_right) put_char(FRAME_BOTTOM_RIGHT, bottom, x + w);

    if (has_top && !title.empty()) {
        const int length = std::min<int>(static_cast<int>(title.size()), w);
        // The column is counted from the frame column x - 1, which is -1 for a box at the left
        // edge; the write below raises it to 0.
        const int column = (x - 1) + (w - length) / 2;
        if (length > 0)
            VioWrtCharStr(title.data(), static_cast<USHORT>(length), static_cast<USHORT>(y - 1),
                          static_cast<USHORT>(std::max(column, 0)), 0);
    }
    // A box whose bottom side reaches the key line's row keeps that row for its frame. Otherwise
    // the row is rewritten even for empty labels, which blanks it.
    if (bottom < KEY_LINE_ROW) draw_key_line(labels);
    VioSetCurPos(static_cast<USHORT>(y), static_cast<USHORT>(x), 0);
}

}  // namespace browse
