// A fixture for the window module's tests: the screen lives in memory only,
// and keys come from a pipe on standard input, written by a thread that
// pauses after a lone Escape so that it is not read as the start of a longer
// key sequence.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os2/kbd.h"
#include "os2/os2.h"
#include "os2/terminal.h"
#include "os2/console/vio.h"

// Terminal byte sequences of the keys the tests press.
namespace keys {
inline const std::string ESC = "\x1b";
inline const std::string TAB = "\t";
inline const std::string RETURN = "\r";
inline const std::string BACKSPACE = "\x7f";
inline const std::string UP = "\x1b[A", DOWN = "\x1b[B", RIGHT = "\x1b[C", LEFT = "\x1b[D";
inline const std::string HOME = "\x1b[H", END = "\x1b[F";
inline const std::string PGUP = "\x1b[5~", PGDN = "\x1b[6~", DEL = "\x1b[3~";
inline const std::string CTRL_LEFT = "\x1b[1;5D", CTRL_RIGHT = "\x1b[1;5C";
inline const std::string CTRL_HOME = "\x1b[1;5H", CTRL_END = "\x1b[1;5F";
inline const std::string F1 = "\x1bOP", F2 = "\x1bOQ", F3 = "\x1bOR", F4 = "\x1bOS";
inline const std::string F5 = "\x1b[15~", F6 = "\x1b[17~", F7 = "\x1b[18~", F8 = "\x1b[19~";
inline const std::string F9 = "\x1b[20~", F10 = "\x1b[21~";
inline const std::string ALT_F = "\x1b" "f";
}  // namespace keys

class ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        terminal_use_buffer_only();
        kbd_set_end_of_input_handler([] {
            std::fprintf(stderr, "the test ran out of scripted keys\n");
            std::_Exit(3);
        });
    }
    void SetUp() override { vio_reset(); }
    void TearDown() override {
        if (writer_.joinable()) writer_.join();
    }

    // Keys to be read, in order. End of input after the last one ends the
    // test program, so a test that waits for more keys than it gave fails.
    void script(std::vector<std::string> sequence) {
        std::vector<step> steps;
        for (auto& key : sequence) steps.push_back({std::move(key), nullptr});
        script_steps(std::move(steps));
    }

    // A key, and a look at the screen before it is sent: the program is then
    // waiting for that key with its window up.
    struct step {
        std::string key;
        std::function<void()> look;
    };
    void script_steps(std::vector<step> sequence) {
        if (writer_.joinable()) writer_.join();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_GE(dup2(fds[0], STDIN_FILENO), 0);
        close(fds[0]);
        writer_ = std::thread([fd = fds[1], sequence = std::move(sequence)] {
            for (const auto& s : sequence) {
                if (s.look) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    s.look();
                }
                const std::string& key = s.key;
                if (write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
                if (key == keys::ESC) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            close(fd);
        });
    }

    static std::string row_text(int row, int column = 0, int length = 80) {
        std::string cells(static_cast<size_t>(length) * 2, '\0');
        USHORT size = static_cast<USHORT>(cells.size());
        VioReadCellStr(cells.data(), &size, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
        std::string text;
        for (int i = 0; i < length; ++i) text.push_back(cells[static_cast<size_t>(i) * 2]);
        return text;
    }
    static unsigned char attribute_at(int row, int column) {
        char cell[2];
        USHORT size = 2;
        VioReadCellStr(cell, &size, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
        return static_cast<unsigned char>(cell[1]);
    }
    static std::vector<std::string> screen_rows() {
        std::vector<std::string> rows;
        for (int r = 0; r < 25; ++r) rows.push_back(row_text(r));
        return rows;
    }
    static std::string all_cells() {
        std::string cells;
        for (int r = 0; r < 25; ++r) {
            std::string row(160, '\0');
            USHORT size = 160;
            VioReadCellStr(row.data(), &size, static_cast<USHORT>(r), 0, 0);
            cells += row;
        }
        return cells;
    }
    // Writes recognisable text into every row, in a colour of its own.
    static void fill_screen() {
        for (int r = 0; r < 25; ++r) {
            std::string text;
            for (int c = 0; c < 80; ++c) text.push_back(static_cast<char>('a' + (r + c) % 26));
            const BYTE attr = static_cast<BYTE>(0x02 + r);
            VioWrtCharStr(text.data(), 80, static_cast<USHORT>(r), 0, 0);
            VioWrtNAttr(&attr, 80, static_cast<USHORT>(r), 0, 0);
        }
    }

private:
    std::thread writer_;
};
