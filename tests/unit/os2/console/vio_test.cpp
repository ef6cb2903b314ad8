// The screen of record: writes, wrapping, clipping, refusals, scrolling.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "os2/os2.h"
#include "os2/terminal.h"
#include "os2/console/vio.h"

namespace {

// Selects buffer-only mode before main runs, ahead of every test here.
[[maybe_unused]] const bool buffer_only = (terminal_use_buffer_only(), true);

// A cell is two bytes, character then attribute, so the even bytes form the text. The length goes
// in as the bytes wanted and comes back as the bytes read, which makes the result shorter than
// count at the end of the screen.
std::string chars_at(int row, int column, int count) {
    std::string cells(2 * count, '\0');
    USHORT length = static_cast<USHORT>(cells.size());
    VioReadCellStr(cells.data(), &length, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
    std::string text;
    for (int i = 0; i < length / 2; ++i) text += cells[2 * i];
    return text;
}

BYTE attr_at(int row, int column) {
    char cell[2];
    USHORT length = 2;
    VioReadCellStr(cell, &length, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
    return static_cast<BYTE>(cell[1]);
}

// The screen is shared by the whole process, so each test starts from a reset one: blanks with
// attribute 0x07.
class Vio : public ::testing::Test {
  protected:
    void SetUp() override { vio_reset(); }
};

TEST_F(Vio, CharStrKeepsAttributesAndWrapsToTheNextRow) {
    const BYTE attr = 0x1E;
    VioWrtNAttr(&attr, 80, 3, 0, 0);
    // Columns 77 to 79 take "abc" and "def" goes on at column 0 of row 4. Each cell keeps the
    // attribute it had, 0x1E in row 3 and 0x07 in row 4.
    EXPECT_EQ(VioWrtCharStr("abcdef", 6, 3, 77, 0), NO_ERROR);
    EXPECT_EQ(chars_at(3, 77, 3), "abc");
    EXPECT_EQ(chars_at(4, 0, 4), "def ");
    EXPECT_EQ(attr_at(3, 78), 0x1E);
    EXPECT_EQ(attr_at(4, 0), 0x07);
}

TEST_F(Vio, WritesStopAtTheEndOfTheScreen) {
    // Cell 24 * 80 + 78 = 1998 of 2000 leaves room for two characters; the third is dropped and
    // the call still succeeds.
    EXPECT_EQ(VioWrtCharStr("xyz", 3, 24, 78, 0), NO_ERROR);
    EXPECT_EQ(chars_at(24, 78, 2), "xy");
    EXPECT_EQ(chars_at(0, 0, 1), " ");  // nothing wrapped round to the top
    const BYTE cell[2] = {'#', 0x70};
    EXPECT_EQ(VioWrtNCell(cell, 500, 24, 0, 0), NO_ERROR);
    EXPECT_EQ(chars_at(24, 0, 80), std::string(80, '#'));
    // From column 70 ten cells remain, so 20 of the 400 bytes asked for come back.
    USHORT length = 400;
    char buffer[400];
    EXPECT_EQ(VioReadCellStr(buffer, &length, 24, 70, 0), NO_ERROR);
    EXPECT_EQ(length, 20);  // read clipped at the screen's end
}

TEST_F(Vio, WritesOffTheScreenAreRefusedAndChangeNothing) {
    const BYTE attr = 0x47;
    const char x = 'x';
    const BYTE cell[2] = {'y', 0x47};
    struct position {
        USHORT row, column;
    };
    // A start column of 80 is refused rather than taken as the next row, even where rows follow.
    // Only a run that begins on the screen may wrap.
    for (position p : {position{25, 0}, position{79, 5}, position{0, 80}, position{24, 200}}) {
        EXPECT_NE(VioWrtCharStr("abc", 3, p.row, p.column, 0), NO_ERROR);
        EXPECT_NE(VioWrtCellStr("a\x47", 2, p.row, p.column, 0), NO_ERROR);
        EXPECT_NE(VioWrtNAttr(&attr, 3, p.row, p.column, 0), NO_ERROR);
        EXPECT_NE(VioWrtNChar(&x, 3, p.row, p.column, 0), NO_ERROR);
        EXPECT_NE(VioWrtNCell(cell, 3, p.row, p.column, 0), NO_ERROR);
        EXPECT_NE(VioSetCurPos(p.row, p.column, 0), NO_ERROR);
    }
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(chars_at(row, 0, 80), std::string(80, ' '));
        for (int column = 0; column < 80; ++column) ASSERT_EQ(attr_at(row, column), 0x07);
    }
}

TEST_F(Vio, CellStrWritesBothAndNAttrNCharOnlyTheirHalf) {
    // The length counts bytes, so 4 means two cells. The literal is split because "B" is a hex
    // digit.
    VioWrtCellStr("A\x11" "B\x22", 4, 10, 5, 0);
    EXPECT_EQ(chars_at(10, 5, 2), "AB");
    EXPECT_EQ(attr_at(10, 6), 0x22);
    const char star = '*';
    VioWrtNChar(&star, 2, 10, 5, 0);
    EXPECT_EQ(chars_at(10, 5, 2), "**");
    EXPECT_EQ(attr_at(10, 5), 0x11);
    const BYTE attr = 0x5A;
    VioWrtNAttr(&attr, 1, 10, 6, 0);
    EXPECT_EQ(chars_at(10, 6, 1), "*");
    EXPECT_EQ(attr_at(10, 6), 0x5A);
}

// Rows 0 to 5 hold the letters a to f, so each cell shows which row it came from. The arguments
// are top, left, bottom, right and the number of lines.
TEST_F(Vio, ScrollUpAndDownMoveOnlyTheRectangle) {
    for (int row = 0; row < 6; ++row) {
        std::string line(80, static_cast<char>('a' + row));
        VioWrtCharStr(line.data(), 80, static_cast<USHORT>(row), 0, 0);
    }
    const BYTE fill[2] = {'.', 0x17};
    EXPECT_EQ(VioScrollUp(1, 2, 4, 5, 1, fill, 0), NO_ERROR);
    // Columns 2 to 5 of row 1 now hold the c of row 2, while the b on either side stays. Row 4,
    // the last of the rectangle, gets the fill cell.
    EXPECT_EQ(chars_at(1, 0, 8), "bbccccbb");
    EXPECT_EQ(chars_at(3, 0, 8), "ddeeeedd");
    EXPECT_EQ(chars_at(4, 0, 8), "ee....ee");
    EXPECT_EQ(attr_at(4, 2), 0x17);
    EXPECT_EQ(attr_at(4, 6), 0x07);
    EXPECT_EQ(chars_at(0, 0, 8), "aaaaaaaa");
    // Moving rows 0 to 2 down by two keeps only old row 0, now in row 2. Rows 0 and 1 are filled.
    EXPECT_EQ(VioScrollDn(0, 0, 2, 79, 2, fill, 0), NO_ERROR);
    EXPECT_EQ(chars_at(0, 0, 3), "...");
    EXPECT_EQ(chars_at(1, 0, 3), "...");
    EXPECT_EQ(chars_at(2, 0, 3), "aaa");
    EXPECT_EQ(chars_at(3, 0, 3), "dde");  // below the rectangle: untouched
}

TEST_F(Vio, ScrollOfMoreLinesThanTheHeightClearsAndEdgesAreClipped) {
    VioWrtCharStr("zz", 2, 24, 78, 0);
    const BYTE fill[2] = {' ', 0x07};
    // Bottom, right and line count may exceed the screen and are cut to it, so rows 20 to 24 are
    // cleared. A top row of 25 is refused instead.
    EXPECT_EQ(VioScrollUp(20, 0, 0xFFFF, 0xFFFF, 0xFFFF, fill, 0), NO_ERROR);
    EXPECT_EQ(chars_at(24, 78, 2), "  ");
    EXPECT_NE(VioScrollUp(25, 0, 30, 79, 1, fill, 0), NO_ERROR);
    EXPECT_NE(VioScrollUp(5, 0, 4, 79, 1, fill, 0), NO_ERROR);  // top below bottom
}

TEST_F(Vio, CursorPositionAndShapeAreKept) {
    EXPECT_EQ(VioSetCurPos(24, 79, 0), NO_ERROR);
    USHORT row = 0, column = 0;
    VioGetCurPos(&row, &column, 0);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 79);
    VIOCURSORINFO shape{};
    ASSERT_EQ(VioGetCurType(&shape, 0), NO_ERROR);
    VIOCURSORINFO hidden = shape;
    // The attribute 0xFFFF hides the cursor; setting the earlier shape again brings it back.
    hidden.attr = 0xFFFF;
    VioSetCurType(&hidden, 0);
    vio_image image;
    vio_copy_image(image);
    EXPECT_TRUE(image.cursor_hidden);
    VioSetCurType(&shape, 0);
    vio_copy_image(image);
    EXPECT_FALSE(image.cursor_hidden);
}

// A message is text in the bottom row, and it is printed when the next scroll of the whole screen
// moves it up. The first scroll finds a blank row and prints nothing. Trailing blanks are dropped,
// so "first  " comes out as "first".
TEST_F(Vio, MessageLinesArePrintedWhenAWholeScreenScrollPushesThemUp) {
    vio_set_message_capture(true);
    testing::internal::CaptureStdout();
    const BYTE fill[2] = {' ', 0x07};
    VioScrollUp(0, 0, 24, 79, 1, fill, 0);
    VioWrtCharStr("first  ", 7, 24, 0, 0);
    VioScrollUp(7, 1, 11, 78, 1, fill, 0);  // a window: no message
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    VioScrollUp(0, 0, 24, 79, 1, fill, 0);
    const char box[] = "\xC9\xCD";
    VioWrtCharStr(box, 2, 24, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\n");
    // This line was never scrolled up, so it is fetched from the bottom row directly, converted to
    // UTF-8. The line already printed is not returned again.
    EXPECT_EQ(vio_take_message_lines(true), "╔═\n");
    EXPECT_EQ(vio_take_message_lines(true), "");  // taken once
    vio_set_message_capture(false);
}

// Both threads fill the same row, 80 cells in one call, so a reader may see blanks, all a or all
// b, but no mixture.
TEST_F(Vio, ConcurrentWritersNeverTearTheScreen) {
    auto writer = [](char ch, USHORT row) {
        const BYTE cell[2] = {static_cast<BYTE>(ch), 0x17};
        for (int i = 0; i < 2000; ++i) VioWrtNCell(cell, 80, row, 0, 0);
    };
    std::thread a(writer, 'a', 5), b(writer, 'b', 5);
    for (int i = 0; i < 200; ++i) {
        // The row is read in one call; reading it cell by cell could mix two writes even with each
        // call undivided.
        const std::string row = chars_at(5, 0, 80);
        ASSERT_TRUE(row == std::string(80, ' ') || row == std::string(80, 'a') ||
                    row == std::string(80, 'b'))
            << row;
    }
    a.join();
    b.join();
}

}  // namespace
