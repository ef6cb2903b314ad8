// The progress bar of the backup program on the prompt row: drawn full for
// a disk's capacity, blanked from the left as blocks are written.
#include "os2/os2.h"
#include "screen/screen_state.h"

namespace {
// Written only by the thread that writes the disks.
unsigned units_per_cell = 1;
unsigned cells_per_unit = 1;
}  // namespace

void reset_progress() {
    units_per_cell = 1;
    cells_per_unit = 1;
}

void progress_start(unsigned units) {
    unsigned length;
    if (units == 0) {  // no capacity: no bar, and steps write nothing
        units_per_cell = 1;
        cells_per_unit = 0;
        return;
    }
    if (units > LAST_TEXT_COLUMN) {
        units_per_cell = units / LAST_TEXT_COLUMN + 1;
        length = units / units_per_cell;
        cells_per_unit = 1;
    } else {
        units_per_cell = 1;
        cells_per_unit = LAST_TEXT_COLUMN / units;
        length = cells_per_unit * units;
    }
    const char bar = static_cast<char>(PROGRESS_CHAR);
    VioWrtNChar(&bar, static_cast<USHORT>(length), PROMPT_ROW, 1, 0);
}

void progress_step(unsigned index) {
    const unsigned long long position =
        static_cast<unsigned long long>(index / units_per_cell) * cells_per_unit;
    if (position >= LAST_TEXT_COLUMN) return;
    unsigned long long count = cells_per_unit;
    if (position + count > LAST_TEXT_COLUMN) count = LAST_TEXT_COLUMN - position;
    if (count == 0) return;
    const char blank = ' ';
    VioWrtNChar(&blank, static_cast<USHORT>(count), PROMPT_ROW, static_cast<USHORT>(position + 1),
                0);
}
