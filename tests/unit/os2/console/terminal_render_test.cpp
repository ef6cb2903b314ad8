// The renderer's output: a full draw first, then only the cells that changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "os2/os2.h"
#include "os2/terminal.h"

#include "os2/console/terminal_render.h"

namespace {

vio_image blank_image() {
    vio_image image{};
    for (auto& c : image.cells) c = {' ', 0x07};
    image.cursor_hidden = true;
    return image;
}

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
    image.cells[80 + 60] = {'c', 0x07};
    render_diff(state, image, out);
    EXPECT_EQ(out, "\x1b[2;1Ha  b\x1b[2;61Hc");
}

}  // namespace

namespace {

// Several writers and the flush thread at once; the last image reaches the
// terminal in full. (Run under ThreadSanitizer with the "threads" label.)
TEST(Render, WritersAndTheFlushThreadShareTheScreenSafely) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    render_start(fds[1]);
    auto writer = [](USHORT row) {
        char text[16];
        for (int i = 0; i < 3000; ++i) {
            std::snprintf(text, sizeof text, "line %05d", i);
            const BYTE fill[2] = {' ', 0x17};
            VioScrollUp(row, 1, static_cast<USHORT>(row + 4), 78, 1, fill, 0);
            VioWrtCharStr(text, 10, static_cast<USHORT>(row + 4), 1, 0);
        }
    };
    std::thread a(writer, 7), b(writer, 13);
    for (int i = 0; i < 20; ++i) render_flush();
    a.join();
    b.join();
    // Only changed cells are sent, so the last window lines may reach the
    // terminal as a digit or two; a text never shown before arrives whole.
    VioWrtCharStr("FINAL-SCREEN-MARK", 17, 22, 1, 0);
    render_stop();
    EXPECT_FALSE(render_active());
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_NE(received.rfind("FINAL-SCREEN-MARK"), std::string::npos);
    for (USHORT row : {11, 17}) {
        char cells[20];
        USHORT length = sizeof cells;
        VioReadCellStr(cells, &length, row, 1, 0);
        std::string text;
        for (int i = 0; i < 10; ++i) text += cells[2 * i];
        EXPECT_EQ(text, "line 02999") << "row " << row;
    }
    // Ends with the cursor shown on the line below the image.
    EXPECT_EQ(received.substr(received.size() - 19), "\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
}

}  // namespace
