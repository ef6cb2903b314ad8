// The painted status screen of both programs, cell for cell, and its colours.
#include <vector>

#include "screen_fixture.h"

namespace {

const char* const TOP = "╔══════════════════════════════════════════════════════════════════════════════╗";
const char* const BOTTOM = "╚══════════════════════════════════════════════════════════════════════════════╝";
const char* const EMPTY = "║                                                                              ║";
const char* const BANNER = "║Banner text                                                                   ║";

std::vector<std::string> backup_rows() {
    std::vector<std::string> rows(25, EMPTY);
    rows[0] = TOP;
    rows[1] = BANNER;
    rows[4] = "╠═Files═╦═Bytes in══╦═Bytes out═╦══Time═══╦User time╦═Input══╦══Comp══╦═Output═╣";
    rows[5] = "║     0 ║         0 ║         0 ║    0:00 ║    0:00 ║    0%  ║    0%  ║    0%  ║";
    rows[6] = "╠═══════╩═══════════╩════════Writing to output══════╩════════╩════════╩════════╣";
    rows[12] = "╠═══════════════════════════════Compressing════════════════════════════════════╣";
    rows[18] = "╠════════════════════════════Reading from input════════════════════════════════╣";
    rows[24] = BOTTOM;
    return rows;
}

std::vector<std::string> restore_rows() {
    std::vector<std::string> rows(25, EMPTY);
    rows[0] = TOP;
    rows[1] = BANNER;
    rows[4] = "╠═Disks══╦══Files══╦═Bytes in══╦═Bytes out═╦═══Block═══╦════CRC════╦══Verify═══╣";
    rows[5] = "║      0 ║       0 ║         0 ║         0 ║         0 ║         0 ║         0 ║";
    rows[6] = "╠════════╩═════════╩═══════════╩═File names╩═══════════╩═══════════╩═══════════╣";
    rows[24] = BOTTOM;
    return rows;
}

bool is_frame(unsigned char c) {
    const std::string frame = utf8_to_cp437("═║╔╦╗╠╬╣╚╩╝");
    return frame.find(static_cast<char>(c)) != std::string::npos;
}

// Every cell: the character of the template, the row's frame colour on
// frame characters and its text colour elsewhere.
void expect_screen(const std::vector<std::string>& rows, BYTE top_frame, BYTE top_text,
                   BYTE window_frame, BYTE window_text) {
    for (int row = 0; row < 25; ++row) {
        ASSERT_EQ(screen_text(row), rows[row]) << "row " << row;
        const std::string chars = screen_chars(row);
        for (int column = 0; column < 80; ++column) {
            const bool frame = is_frame(static_cast<unsigned char>(chars[column]));
            const BYTE want = row <= 6 ? (frame ? top_frame : top_text)
                                       : (frame ? window_frame : window_text);
            ASSERT_EQ(screen_attr(row, column), want) << "row " << row << " column " << column;
        }
    }
}

TEST_F(ScreenTest, BackupScreenIsPaintedCellForCell) {
    paint(screen_program::backup);
    expect_screen(backup_rows(), 0x31, 0x31, 0x17, 0x17);
    USHORT row = 0, column = 0;
    VioGetCurPos(&row, &column, 0);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 79);
}

TEST_F(ScreenTest, RestoreScreenIsPaintedCellForCell) {
    paint(screen_program::restore);
    expect_screen(restore_rows(), 0x31, 0x31, 0x17, 0x17);
}

TEST_F(ScreenTest, MonochromeShowsFrameRowsReversedAndWindowsNormal) {
    for (auto program : {screen_program::backup, screen_program::restore}) {
        paint(program, true);
        expect_screen(program == screen_program::backup ? backup_rows() : restore_rows(), 0x70,
                      0x70, 0x07, 0x07);
        set_monochrome();  // a second call changes nothing more
        paint_screen("Banner text");
        expect_screen(program == screen_program::backup ? backup_rows() : restore_rows(), 0x70,
                      0x70, 0x07, 0x07);
        clear_prompt_row();
    }
}

TEST_F(ScreenTest, ClearRowBlanksColumnsOneTo78InTheRowColour) {
    paint(screen_program::backup);
    put_text(1, 3, "some prompt text");
    const BYTE red = 0x47;
    VioWrtNAttr(&red, 78, 3, 1, 0);
    clear_prompt_row();
    EXPECT_EQ(screen_text(3), EMPTY);
    EXPECT_EQ(screen_attr(3, 1), 0x31);
    EXPECT_EQ(screen_attr(3, 78), 0x31);
    EXPECT_EQ(screen_attr(3, 0), 0x31);
    clear_disk_row();
    EXPECT_EQ(screen_text(2), EMPTY);
}

}  // namespace
