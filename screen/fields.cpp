// Text and number fields, and the counters of the counter row.
#include <atomic>
#include <cstring>

#include "os2/os2.h"
#include "screen/screen_state.h"

namespace {

std::atomic<int> queue_buffers{120};

struct field {
    int column;
    int width;
};

// The flag is the caller's test for its own program. The two programs lay out the counter row
// differently, so a counter of the other one must write nothing.
void show_counter(bool wanted_program, field f, std::uint32_t value) {
    if (wanted_program) put_number(f.column, COUNTER_ROW, value, f.width);
}

// The colon between the two numbers comes from the row template: with minutes at 34 to 37 it
// stands at 38. 125 seconds show as "   2" and "05".
void show_minutes_seconds(int minutes_column, std::uint32_t seconds) {
    put_number(minutes_column, COUNTER_ROW, seconds / 60, 4);
    put_number(minutes_column + 5, COUNTER_ROW, seconds % 60, 2);
}

}  // namespace

void reset_fields() { queue_buffers = 120; }

void put_text(int column, int row, const char* text) {
    if (!text || column < 0 || row < 0 || column >= SCREEN_COLUMNS || row >= SCREEN_COLUMNS) return;
    long count = static_cast<long>(std::strlen(text));
    // The last column belongs to the frame, so text is cut before it: from column 70 at most 9
    // characters are written.
    if (column + count > SCREEN_COLUMNS - 1) count = SCREEN_COLUMNS - 1 - column;
    if (count <= 0) return;
    // Rows beyond the screen are passed on; the screen refuses them.
    VioWrtCharStr(text, static_cast<USHORT>(count), static_cast<USHORT>(row),
                  static_cast<USHORT>(column), 0);
}

// Digits are filled in from the right, and those that do not fit are lost: 12345 in width 3 shows
// 345. A width outside 1 to 10 writes nothing.
void put_number(int column, int row, std::uint32_t value, int width) {
    constexpr int MAX_WIDTH = 10;  // every 32-bit value fits
    if (width < 1 || width > MAX_WIDTH) return;
    char field[MAX_WIDTH + 1];
    for (int i = width - 1; i >= 0; --i) {
        field[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    field[width] = '\0';
    // Leading zeros become blanks, but the last digit stays, so 0 shows as "0". Width 2 keeps its
    // zeros for the seconds.
    if (width > 2)
        for (int i = 0; i < width - 1 && field[i] == '0'; ++i) field[i] = ' ';
    put_text(column, row, field);
}

void show_files(std::uint32_t n) {
    if (is_backup())
        put_number(2, COUNTER_ROW, n, 5);
    else
        put_number(11, COUNTER_ROW, n, 7);
}
void show_bytes_in(std::uint32_t n) { put_number(is_backup() ? 10 : 21, COUNTER_ROW, n, 9); }
void show_bytes_out(std::uint32_t n) { put_number(is_backup() ? 22 : 33, COUNTER_ROW, n, 9); }

void show_elapsed(std::uint32_t seconds) {
    if (is_backup()) show_minutes_seconds(34, seconds);
}
void show_user_time(std::uint32_t seconds) {
    if (is_backup()) show_minutes_seconds(44, seconds);
}

void set_queue_buffers(int buffer_count) { queue_buffers = buffer_count; }

void show_queue_fill(int queue, int elements) {
    // Read once, so that the check against zero and the division below use the same value even if
    // another thread sets it.
    const int buffers = queue_buffers;
    if (!is_backup() || queue < 0 || queue > 2 || buffers <= 0) return;
    // A queue never holds more than all buffers; clamp so that a stray
    // count cannot show a wrapped-around percentage.
    if (elements < 0) elements = 0;
    if (elements > buffers) elements = buffers;
    // This is the share of buffers not in the queue: 30 of 120 give 75, and an empty queue gives
    // 100.
    const long long percent = (static_cast<long long>(buffers) - elements) * 100 / buffers;
    put_number(55 + 9 * queue, COUNTER_ROW, static_cast<std::uint32_t>(percent), 3);
}

void show_disks(std::uint32_t n) { show_counter(!is_backup(), {2, 6}, n); }
void show_block_errors(std::uint32_t n) { show_counter(!is_backup(), {45, 9}, n); }
void show_crc_errors(std::uint32_t n) { show_counter(!is_backup(), {57, 9}, n); }
void show_verify_errors(std::uint32_t n) { show_counter(!is_backup(), {69, 9}, n); }
