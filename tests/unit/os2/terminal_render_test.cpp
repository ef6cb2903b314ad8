// The renderer's output: a full draw first, then only the cells that changed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os2/terminal_render.h"

namespace {

// Every cell is a space in attribute 0x07 and the cursor is hidden, so after a first draw the
// output holds just what a test changes.
vio_image blank_image() {
    vio_image image{};
    for (auto& c : image.cells) c = {' ', 0x07};
    image.cursor_hidden = true;
    return image;
}

// The low four bits choose the foreground and the high four the background. Red and blue swap
// places against the ANSI order: in 0x17, background 1 becomes 44 and foreground 7 becomes 37.
// Values from 8 up use the bright codes, so 14 becomes 93.
TEST(Render, AttributeBytesBecomeSixteenColours) {
    EXPECT_EQ(render_sgr(0x07), "\x1b[0;37;40m");
    EXPECT_EQ(render_sgr(0x17), "\x1b[0;37;44m");  // white on blue
    EXPECT_EQ(render_sgr(0x31), "\x1b[0;34;46m");  // blue on cyan
    EXPECT_EQ(render_sgr(0x47), "\x1b[0;37;41m");  // white on red
    EXPECT_EQ(render_sgr(0x1E), "\x1b[0;93;44m");  // bright yellow
    EXPECT_EQ(render_sgr(0xF0), "\x1b[0;30;107m");  // bright background
}

TEST(Render, FirstFlushClearsAndDrawsEverythingWithoutTheAlternateScreen) {
    render_state state;
    vio_image image = blank_image();
    image.cells[0] = {201, 0x31};
    std::string out;
    render_diff(state, image, out);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(out.find("\x1b[1;1H\x1b[0;34;46m╔"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
}

TEST(Render, LaterFlushesSendOnlyWhatChanged) {
    render_state state;
    vio_image image = blank_image();
    std::string out;
    render_diff(state, image, out);
    out.clear();
    render_diff(state, image, out);
    EXPECT_EQ(out, "");  // nothing changed, nothing sent
    image.cells[5 * 80 + 10] = {'X', 0x07};
    render_diff(state, image, out);
    // Cell 5 * 80 + 10 is row 5, column 10 from zero, sent as 6;11. No colour is sent because 0x07
    // is still in force.
    EXPECT_EQ(out, "\x1b[6;11HX");
    out.clear();
    image.cells[24 * 80 + 79] = {'Z', 0x17};
    image.cursor_hidden = false;
    image.cursor_row = 3;
    image.cursor_column = 4;
    render_diff(state, image, out);
    EXPECT_EQ(out, "\x1b[25;80H\x1b[0;37;44mZ\x1b[4;5H\x1b[?25h");
}

TEST(Render, NearbyChangesShareOneCursorMove) {
    render_state state;
    vio_image image = blank_image();
    std::string out;
    render_diff(state, image, out);
    out.clear();
    image.cells[80 + 0] = {'a', 0x07};
    image.cells[80 + 3] = {'b', 0x07};
    // The two unchanged blanks between a and b are sent again instead of a second move; column 60
    // is far enough away to get its own.
    image.cells[80 + 60] = {'c', 0x07};
    render_diff(state, image, out);
    EXPECT_EQ(out, "\x1b[2;1Ha  b\x1b[2;61Hc");
}

}  // namespace
