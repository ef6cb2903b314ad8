// Vio* calls on the in-memory screen of record. Every call takes the one
// screen mutex for the length of its change, so writes from several threads
// never tear a cell; a write running past the end of a row goes on at the
// start of the next row and stops at the end of the screen.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "os2/codepage.h"
#include "os2/os2.h"
#include "os2/terminal.h"
#include "os2/console/vio.h"

namespace {

// Keeps the cells, cursor and collected message lines that the Vio calls read and change under one
// mutex. The character, attribute and cell writes share write_run, and both scroll directions
// share scroll. Changes to cells or cursor bump generation, so a reader can compare vio_generation
// with the value it saw last, without the lock, and call vio_copy_image only when they differ.
// With capture on, a whole-screen scroll up also saves the bottom row as text, which
// vio_take_message_lines hands out.
struct vio_state {
    std::mutex mutex;
    vio_cell cells[VIO_CELLS];
    USHORT cursor_row = 0;
    USHORT cursor_column = 0;
    VIOCURSORINFO cursor_type{14, 15, 1, 0};
    std::atomic<std::uint64_t> generation{0};
    bool capture = false;
    // True once a whole-screen scroll up has opened a fresh bottom row, whether or not capture is
    // on. Until then that row does not count as a message line, so the first scroll saves nothing.
    bool message_pending = false;
    std::string captured;

    vio_state() { blank(); }
    void blank() {
        // Resets the cells only and takes no lock; vio_reset calls it with the mutex held and
        // resets the cursor itself.
        for (auto& c : cells) c = {' ', 0x07};
    }
};

// Never destroyed: a renderer thread may still read it while the process ends.
vio_state& state() {
    static vio_state* s = new vio_state;
    return *s;
}

// A cell-range write: checks the start position, then hands each cell
// index from the start onwards (at most count, clipped at the screen end)
// to apply.
template <typename Apply>
APIRET16 write_run(USHORT row, USHORT column, unsigned count, Apply apply) {
    if (row >= VIO_ROWS) return ERROR_VIO_ROW;
    if (column >= VIO_COLUMNS) return ERROR_VIO_COL;
    // Comes after the position checks, so a refused call returns without it, and before the lock,
    // so the mutex is not held meanwhile.
    terminal_attach_screen();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    unsigned start = row * VIO_COLUMNS + column;
    // Row 24, column 78 with count 5 gives start 1998 and end min(2003, 2000) = 2000, so two cells
    // are written and the call still succeeds.
    unsigned end = std::min<unsigned>(start + count, VIO_CELLS);
    // The second argument counts from the start of the run, so it indexes the caller's data and
    // not the screen.
    for (unsigned i = start; i < end; ++i) apply(s.cells[i], i - start);
    s.generation.fetch_add(1, std::memory_order_release);
    return NO_ERROR;
}

// Reads live cells, so the caller must hold the mutex.
std::string row_text(const vio_cell* row) {
    std::string text;
    for (int c = 0; c < VIO_COLUMNS; ++c) text += cp437_glyph_utf8(row[c].ch);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? text : text + "\n";  // a blank row is no line
}

// Clips a rectangle to the screen; false if nothing of it is on the screen.
bool clip_rectangle(USHORT top, USHORT left, USHORT& bottom, USHORT& right) {
    // Only the far corner is clipped: a bottom of 65535 becomes 24. Since scroll has already
    // checked top and left, false there means the corners are the wrong way round.
    bottom = std::min<USHORT>(bottom, VIO_ROWS - 1);
    right = std::min<USHORT>(right, VIO_COLUMNS - 1);
    return top <= bottom && left <= right;
}

void fill_rows(vio_state& s, int from, int to, USHORT left, USHORT right, vio_cell fill) {
    for (int r = from; r <= to; ++r)
        for (int c = left; c <= right; ++c) s.cells[r * VIO_COLUMNS + c] = fill;
}

APIRET16 scroll(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines,
                const BYTE* pCell, bool up) {
    if (top >= VIO_ROWS) return ERROR_VIO_ROW;
    if (left >= VIO_COLUMNS) return ERROR_VIO_COL;
    if (!pCell) return ERROR_INVALID_PARAMETER;
    if (!clip_rectangle(top, left, bottom, right)) return ERROR_INVALID_PARAMETER;
    if (lines == 0) return NO_ERROR;
    terminal_attach_screen();
    auto& s = state();
    // A unique_lock, because it has to be released before vio_take_message_lines locks the same
    // mutex below.
    std::unique_lock lock(s.mutex);
    const vio_cell fill{pCell[0], pCell[1]};
    const int height = bottom - top + 1;
    // A count of the full height or more leaves no row to move, so the fill blanks the whole
    // rectangle.
    const int n = std::min<int>(lines, height);
    const std::size_t width_bytes = (right - left + 1) * sizeof(vio_cell);
    const bool whole_screen = top == 0 && left == 0 && bottom == VIO_ROWS - 1 &&
                              right == VIO_COLUMNS - 1;
    // Must run before the rows move, while the bottom row still holds its old text.
    if (up && whole_screen && s.capture && s.message_pending)
        s.captured += row_text(&s.cells[(VIO_ROWS - 1) * VIO_COLUMNS]);
    if (up) {
        // Goes from the top down so that each source row is read before it is overwritten. For
        // rows 0 to 24 and n = 1, rows 0 to 23 take rows 1 to 24 and row 24 is filled.
        for (int r = top; r + n <= bottom; ++r)
            std::memmove(&s.cells[r * VIO_COLUMNS + left], &s.cells[(r + n) * VIO_COLUMNS + left],
                         width_bytes);
        fill_rows(s, bottom - n + 1, bottom, left, right, fill);
    } else {
        // The mirror case goes from the bottom up for the same reason. The int arithmetic matters,
        // as r - n can fall below zero.
        for (int r = bottom; r - n >= top; --r)
            std::memmove(&s.cells[r * VIO_COLUMNS + left], &s.cells[(r - n) * VIO_COLUMNS + left],
                         width_bytes);
        fill_rows(s, top, top + n - 1, left, right, fill);
    }
    if (up && whole_screen) s.message_pending = true;
    s.generation.fetch_add(1, std::memory_order_release);
    const bool captured = !s.captured.empty();
    lock.unlock();
    // Passing false leaves the new bottom row pending, as the program may still be writing to it.
    if (captured) terminal_write_plain(vio_take_message_lines(false));
    return NO_ERROR;
}

}  // namespace

// ---------------------------------------------------------------- the calls

APIRET16 VioWrtCharStr(const char* pchStr, USHORT cb, USHORT usRow, USHORT usColumn, HVIO) {
    if (!pchStr && cb) return ERROR_INVALID_PARAMETER;
    // Sets the character only; each cell keeps its attribute.
    return write_run(usRow, usColumn, cb,
                     [&](vio_cell& c, unsigned i) { c.ch = static_cast<std::uint8_t>(pchStr[i]); });
}

APIRET16 VioWrtCellStr(const char* pchCellStr, USHORT cb, USHORT usRow, USHORT usColumn, HVIO) {
    if (!pchCellStr && cb) return ERROR_INVALID_PARAMETER;
    // cb counts bytes, two to a cell, so an odd last byte is ignored: cb = 5 writes two cells.
    return write_run(usRow, usColumn, cb / 2u, [&](vio_cell& c, unsigned i) {
        c.ch = static_cast<std::uint8_t>(pchCellStr[2 * i]);
        c.attr = static_cast<std::uint8_t>(pchCellStr[2 * i + 1]);
    });
}

APIRET16 VioWrtNAttr(const BYTE* pAttr, USHORT usTimes, USHORT usRow, USHORT usColumn, HVIO) {
    if (!pAttr) return ERROR_INVALID_PARAMETER;
    const BYTE attr = *pAttr;
    return write_run(usRow, usColumn, usTimes, [&](vio_cell& c, unsigned) { c.attr = attr; });
}

APIRET16 VioWrtNChar(const char* pchChar, USHORT usTimes, USHORT usRow, USHORT usColumn, HVIO) {
    if (!pchChar) return ERROR_INVALID_PARAMETER;
    const auto ch = static_cast<std::uint8_t>(*pchChar);
    return write_run(usRow, usColumn, usTimes, [&](vio_cell& c, unsigned) { c.ch = ch; });
}

APIRET16 VioWrtNCell(const BYTE* pCell, USHORT usTimes, USHORT usRow, USHORT usColumn, HVIO) {
    if (!pCell) return ERROR_INVALID_PARAMETER;
    const vio_cell cell{pCell[0], pCell[1]};
    return write_run(usRow, usColumn, usTimes, [&](vio_cell& c, unsigned) { c = cell; });
}

APIRET16 VioScrollUp(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow, USHORT usRightCol,
                     USHORT cbLines, const BYTE* pCell, HVIO) {
    return scroll(usTopRow, usLeftCol, usBotRow, usRightCol, cbLines, pCell, true);
}

APIRET16 VioScrollDn(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow, USHORT usRightCol,
                     USHORT cbLines, const BYTE* pCell, HVIO) {
    return scroll(usTopRow, usLeftCol, usBotRow, usRightCol, cbLines, pCell, false);
}

APIRET16 VioReadCellStr(char* pchCellStr, USHORT* pcb, USHORT usRow, USHORT usColumn, HVIO) {
    if (!pchCellStr || !pcb) return ERROR_INVALID_PARAMETER;
    if (usRow >= VIO_ROWS) return ERROR_VIO_ROW;
    if (usColumn >= VIO_COLUMNS) return ERROR_VIO_COL;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const unsigned start = usRow * VIO_COLUMNS + usColumn;
    // *pcb comes in as the buffer size in bytes and goes out as the bytes filled. At row 24,
    // column 79 with 10 bytes, min(5, 1) = 1 cell is read and *pcb becomes 2.
    const unsigned cells = std::min<unsigned>(*pcb / 2u, VIO_CELLS - start);
    for (unsigned i = 0; i < cells; ++i) {
        pchCellStr[2 * i] = static_cast<char>(s.cells[start + i].ch);
        pchCellStr[2 * i + 1] = static_cast<char>(s.cells[start + i].attr);
    }
    *pcb = static_cast<USHORT>(cells * 2);
    return NO_ERROR;
}

APIRET16 VioGetCurPos(USHORT* pusRow, USHORT* pusColumn, HVIO) {
    if (!pusRow || !pusColumn) return ERROR_INVALID_PARAMETER;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    *pusRow = s.cursor_row;
    *pusColumn = s.cursor_column;
    return NO_ERROR;
}

APIRET16 VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO) {
    if (usRow >= VIO_ROWS) return ERROR_VIO_ROW;
    if (usColumn >= VIO_COLUMNS) return ERROR_VIO_COL;
    terminal_attach_screen();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.cursor_row = usRow;
    s.cursor_column = usColumn;
    s.generation.fetch_add(1, std::memory_order_release);
    return NO_ERROR;
}

APIRET16 VioGetCurType(VIOCURSORINFO* pvioCursorInfo, HVIO) {
    if (!pvioCursorInfo) return ERROR_INVALID_PARAMETER;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    *pvioCursorInfo = s.cursor_type;
    return NO_ERROR;
}

APIRET16 VioSetCurType(const VIOCURSORINFO* pvioCursorInfo, HVIO) {
    // The shape alone does not take the terminal: a run that ends before
    // drawing anything (a usage text) leaves the terminal as it was.
    if (!pvioCursorInfo) return ERROR_INVALID_PARAMETER;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.cursor_type = *pvioCursorInfo;
    s.generation.fetch_add(1, std::memory_order_release);
    return NO_ERROR;
}

// ---------------------------------------------------------------- for the layer

std::uint64_t vio_generation() { return state().generation.load(std::memory_order_acquire); }

void vio_copy_image(vio_image& out) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::memcpy(out.cells, s.cells, sizeof s.cells);
    out.cursor_row = s.cursor_row;
    out.cursor_column = s.cursor_column;
    // An attr of 0xFFFF means a hidden cursor; the rest of the shape is not passed on.
    out.cursor_hidden = s.cursor_type.attr == 0xFFFF;
}

void vio_set_message_capture(bool on) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Lines already collected stay and can still be taken after capture is turned off.
    s.capture = on;
}

std::string vio_take_message_lines(bool take_pending) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::string lines;
    // The swap empties the store under the lock, so no collected line is handed out twice.
    lines.swap(s.captured);
    if (take_pending && s.capture && s.message_pending) {
        lines += row_text(&s.cells[(VIO_ROWS - 1) * VIO_COLUMNS]);
        // Cleared so that the next scroll does not save the same row again.
        s.message_pending = false;
    }
    return lines;
}

void vio_reset() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.blank();
    s.cursor_row = s.cursor_column = 0;
    s.cursor_type = {14, 15, 1, 0};
    s.message_pending = false;
    s.captured.clear();
    // Counts on instead of restarting at zero, so a reader holding an older number sees a change.
    // The capture switch is left as it was.
    s.generation.fetch_add(1, std::memory_order_release);
}
