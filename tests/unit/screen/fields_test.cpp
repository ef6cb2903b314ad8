// Text and number fields and the counters of both programs.
#include <cstring>
#include <functional>

#include "screen_fixture.h"

namespace {

TEST_F(BackupScreen, PutTextClipsAtColumn78AndNeverWritesColumn79) {
    const std::string hundred(100, 'x');
    put_text(1, 10, hundred.c_str());
    EXPECT_EQ(screen_text(10), "║" + std::string(78, 'x') + "║");
    put_text(79, 11, "abc");
    put_text(80, 11, "abc");
    EXPECT_EQ(screen_chars(11, 79, 1), screen_chars(10, 79, 1));
    put_text(76, 13, "abcdef");
    EXPECT_EQ(screen_text(13, 76, 4), "abc║");
    put_text(5, 25, "off the screen");  // refused by the screen
    put_text(-1, 14, "negative");
    EXPECT_EQ(screen_text(14, 0, 10), "║         ");
    EXPECT_EQ(screen_attr(10, 1), 0x17);  // characters only
}

struct number_case {
    std::uint32_t value;
    int width;
    const char* shown;
};

TEST_F(BackupScreen, PutNumberRightAlignsAndKeepsTheLowDigits) {
    const number_case cases[] = {
        {0, 9, "        0"},         {1234567890, 9, "234567890"}, {42, 5, "   42"},
        {5, 2, "05"},                {0, 2, "00"},                 {7, 1, "7"},
        {12345, 4, "2345"},          {100, 3, "100"},              {4294967295u, 10, "4294967295"},
        {1000000000, 9, "        0"},
    };
    for (const auto& c : cases) {
        put_number(10, 8, c.value, c.width);
        EXPECT_EQ(screen_chars(8, 10, c.width), c.shown) << c.value << " in " << c.width;
    }
}

struct counter_case {
    const char* name;
    std::function<void(std::uint32_t)> show;
    std::uint32_t value;
    int column;
    const char* shown;
};

TEST_F(BackupScreen, CountersFillTheirFields) {
    const counter_case cases[] = {
        {"files", show_files, 123, 2, "  123"},
        {"bytes in", show_bytes_in, 1234567890, 10, "234567890"},
        {"bytes out", show_bytes_out, 0, 22, "        0"},
    };
    for (const auto& c : cases) {
        c.show(c.value);
        EXPECT_EQ(screen_chars(5, c.column, static_cast<int>(std::strlen(c.shown))), c.shown)
            << c.name;
    }
    show_elapsed(3725);
    EXPECT_EQ(screen_text(5, 33, 9), "   62:05 ");
    show_user_time(59);
    EXPECT_EQ(screen_text(5, 43, 9), "    0:59 ");
    show_user_time(6000 * 60 + 1);  // minutes are not wrapped into hours
    EXPECT_EQ(screen_text(5, 43, 9), " 6000:01 ");
    EXPECT_EQ(screen_text(5), "║   123 ║ 234567890 ║         0 ║   62:05 ║ 6000:01 ║    0%  ║    0%  ║    0%  ║");
}

TEST_F(BackupScreen, QueueFillShowsThePercentageOfFreeBuffers) {
    show_queue_fill(0, 30);
    EXPECT_EQ(screen_text(5, 55, 4), " 75%");
    show_queue_fill(1, 0);
    EXPECT_EQ(screen_text(5, 64, 4), "100%");
    show_queue_fill(2, 120);
    EXPECT_EQ(screen_text(5, 73, 4), "  0%");
    const std::string before = screen_chars(5);
    show_queue_fill(3, 10);
    show_queue_fill(-1, 10);
    EXPECT_EQ(screen_chars(5), before);
    set_queue_buffers(7);
    show_queue_fill(0, 2);  // (7 - 2) * 100 / 7 = 71
    EXPECT_EQ(screen_text(5, 55, 4), " 71%");
    show_queue_fill(0, 9);  // more than all buffers: clamped, never wrapped
    EXPECT_EQ(screen_text(5, 55, 4), "  0%");
    set_queue_buffers(0);  // no division by zero: nothing shown
    show_queue_fill(0, 0);
    EXPECT_EQ(screen_text(5, 55, 4), "  0%");
}

TEST_F(RestoreScreen, CountersFillTheirFields) {
    show_disks(3);
    show_files(1234567);
    show_bytes_in(99);
    show_bytes_out(100000);
    show_block_errors(1);
    show_crc_errors(2);
    show_verify_errors(1000000000);
    EXPECT_EQ(screen_text(5), "║      3 ║ 1234567 ║        99 ║    100000 ║         1 ║         2 ║         0 ║");
    show_elapsed(100);  // the backup program's counters do not exist here
    show_queue_fill(0, 1);
    EXPECT_EQ(screen_text(5), "║      3 ║ 1234567 ║        99 ║    100000 ║         1 ║         2 ║         0 ║");
}

TEST_F(BackupScreen, RestoreCountersDoNotExistInTheBackupProgram) {
    const std::string before = screen_chars(5);
    show_disks(5);
    show_block_errors(5);
    show_crc_errors(5);
    show_verify_errors(5);
    EXPECT_EQ(screen_chars(5), before);
}

}  // namespace
