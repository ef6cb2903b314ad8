// Shared by the screen tests: a freshly painted screen in memory only, and
// readers of its cells.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "os2/codepage.h"
#include "os2/os2.h"
#include "os2/terminal.h"
#include "os2/console/vio.h"
#include "screen/screen.h"

inline std::string screen_chars(int row, int column = 0, int count = 80) {
    std::string cells(2 * count, '\0');
    USHORT length = static_cast<USHORT>(cells.size());
    VioReadCellStr(cells.data(), &length, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
    std::string text;
    for (int i = 0; i < length / 2; ++i) text += cells[2 * i];
    return text;
}

// The row as UTF-8, for readable failure messages.
inline std::string screen_text(int row, int column = 0, int count = 80) {
    return cp437_to_utf8(screen_chars(row, column, count));
}

inline BYTE screen_attr(int row, int column) {
    char cell[2];
    USHORT length = 2;
    VioReadCellStr(cell, &length, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
    return static_cast<BYTE>(cell[1]);
}

class ScreenTest : public ::testing::Test {
  protected:
    void paint(screen_program program, bool monochrome = false) {
        terminal_use_buffer_only();
        vio_reset();
        screen_select(program);
        if (monochrome) set_monochrome();
        paint_screen("Banner text");
    }
};

class BackupScreen : public ScreenTest {
  protected:
    void SetUp() override { paint(screen_program::backup); }
};

class RestoreScreen : public ScreenTest {
  protected:
    void SetUp() override { paint(screen_program::restore); }
};
