// The text screen of record behind the Vio* calls: an 80 by 25 buffer of
// (character, attribute) cells, the cursor position and shape. Private to
// the layer: the terminal renderer and the plain-line output read it here.
#pragma once

#include <cstdint>
#include <string>

#include "os2/os2.h"

constexpr int VIO_ROWS = 25;
constexpr int VIO_COLUMNS = 80;
constexpr int VIO_CELLS = VIO_ROWS * VIO_COLUMNS;

// Return codes of the video calls for positions off the screen.
constexpr APIRET16 ERROR_VIO_ROW = 358;
constexpr APIRET16 ERROR_VIO_COL = 359;

struct vio_cell {
    std::uint8_t ch;
    std::uint8_t attr;
    bool operator==(const vio_cell&) const = default;
};

struct vio_image {
    vio_cell cells[VIO_CELLS];
    USHORT cursor_row;
    USHORT cursor_column;
    bool cursor_hidden;
};

// Bumped by every call that changes the screen; lets the renderer skip
// copying an unchanged screen.
std::uint64_t vio_generation();
// A consistent copy of the whole screen.
void vio_copy_image(vio_image& out);

// Plain-line output: while capture is on, the message line (row 24) is
// collected each time a whole-screen scroll pushes it up, and on demand.
void vio_set_message_capture(bool on);
// Lines collected so far (UTF-8, trailing blanks trimmed, each ended by a
// newline; a blank message line is left out); with take_pending, also the
// message line now on row 24 if one was started by a scroll and not yet
// taken.
std::string vio_take_message_lines(bool take_pending);

// Blank screen (0x07), cursor at the top left, default shape: for tests.
void vio_reset();
