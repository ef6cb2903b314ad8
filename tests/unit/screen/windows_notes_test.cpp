// Windows, row notes, the disk line and the progress bar.
#include "screen_fixture.h"

namespace {

TEST_F(BackupScreen, WindowLinesScrollWithinTheirWindowOnly) {
    for (int i = 1; i <= 6; ++i) add_read_line(("read " + std::to_string(i)).c_str());
    EXPECT_EQ(screen_text(19, 1, 6), "read 2");
    EXPECT_EQ(screen_text(23, 1, 6), "read 6");
    EXPECT_EQ(screen_text(18, 0, 30), "╠════════════════════════════R");  // title kept
    add_compress_line("packing a");
    add_write_line("written b");
    EXPECT_EQ(screen_text(17, 1, 9), "packing a");
    EXPECT_EQ(screen_text(11, 1, 9), "written b");
    EXPECT_EQ(screen_text(16, 1, 9), "         ");
    EXPECT_EQ(screen_attr(23, 1), 0x17);
    EXPECT_EQ(screen_text(23, 79, 1), "║");
    add_name_line("restore only");  // not a backup window
    EXPECT_EQ(screen_text(23, 1, 6), "read 6");
}

TEST_F(RestoreScreen, NameWindowSpansRows7To23) {
    for (int i = 0; i < 20; ++i) add_name_line(("name " + std::to_string(i)).c_str());
    EXPECT_EQ(screen_text(7, 1, 6), "name 3");
    EXPECT_EQ(screen_text(23, 1, 7), "name 19");
    EXPECT_EQ(screen_text(6, 0, 3), "╠══");
}

TEST_F(RestoreScreen, LongNoteIsCutTo60AndAShorterOneBlanksIt) {
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += static_cast<char>('A' + i % 26);
    set_name_note(seventy.c_str());
    EXPECT_EQ(screen_chars(23, 19, 60), seventy.substr(0, 60));
    EXPECT_EQ(screen_chars(23, 18, 1), " ");
    set_name_note("0123456789");
    EXPECT_EQ(screen_chars(23, 18, 61), std::string(51, ' ') + "0123456789");
    EXPECT_EQ(screen_text(23, 79, 1), "║");
    set_name_note("xy");  // the width remembered is the last note's: 10
    EXPECT_EQ(screen_chars(23, 68, 11), std::string(9, ' ') + "xy");
    EXPECT_EQ(screen_chars(23, 19, 49), std::string(49, ' '));
}

TEST_F(BackupScreen, WindowLineStartsItsRowAfreshForNotes) {
    set_read_note("A long reason for skipping");
    add_read_line("next.txt");
    set_read_note("Empty");
    EXPECT_EQ(screen_text(23), "║next.txt" + std::string(65, ' ') + "Empty║");
}

TEST_F(BackupScreen, DiskLineAndTheNoteAfterIt) {
    const std::uint16_t date = make_fdate(2024, 3, 7);
    const std::uint16_t time = make_ftime(9, 5, 42);
    EXPECT_EQ(show_disk_line("001", date, time), 1);
    const std::string line = "ZARNSAV disk no 001 - Dated  7/Mar/2024 09:05:42";
    EXPECT_EQ(screen_text(2, 1, static_cast<int>(line.size())), line);
    set_disk_note("Verifying");
    EXPECT_EQ(screen_text(2), "║" + line + std::string(78 - line.size() - 9, ' ') + "Verifying║");
    EXPECT_EQ(show_disk_line("123", date, time), 123);
}

TEST_F(RestoreScreen, DiskZeroLeavesTheLineEmptyAndANoteBlanksFromColumn1) {
    put_text(1, 2, "old text on the disk row");
    EXPECT_EQ(show_disk_line("000", make_fdate(2024, 1, 1), 0), 0);
    EXPECT_EQ(screen_text(2, 1, 24), "old text on the disk row");  // caller clears first
    set_disk_note("Waiting");
    EXPECT_EQ(screen_text(2), "║" + std::string(71, ' ') + "Waiting║");
}

struct date_case {
    std::uint16_t date, time;
    const char* shown;
};

TEST(DiskDate, FormatsDayMonthYearAndEvenSeconds) {
    const date_case cases[] = {
        {make_fdate(1980, 1, 1), make_ftime(0, 0, 0), " 1/Jan/1980 00:00:00"},
        {make_fdate(2107, 12, 31), make_ftime(23, 59, 58), "31/Dec/2107 23:59:58"},
        {make_fdate(2024, 3, 7), make_ftime(9, 5, 43), " 7/Mar/2024 09:05:42"},
        {static_cast<std::uint16_t>((44 << 9) | (0 << 5) | 9), 0, " 9/\?\?\?/2024 00:00:00"},
        {static_cast<std::uint16_t>((44 << 9) | (13 << 5) | 9), 0, " 9/\?\?\?/2024 00:00:00"},
        {static_cast<std::uint16_t>((44 << 9) | (15 << 5) | 0), 0xFFFF, " 0/\?\?\?/2024 31:63:62"},
    };
    for (const auto& c : cases) {
        char out[24];
        format_disk_date(c.date, c.time, out);
        EXPECT_STREQ(out, c.shown);
    }
}

struct progress_case {
    unsigned units;
    int cells;  // bar length drawn
};

TEST_F(BackupScreen, ProgressBarIsDrawnAndShrinksFromTheLeft) {
    const std::string bar_char = utf8_to_cp437("▓");
    const progress_case cases[] = {{44, 44}, {39, 78}, {200, 66}, {78, 78}, {79, 39}, {1, 78}};
    for (const auto& c : cases) {
        clear_prompt_row();
        progress_start(c.units);
        std::string expected;
        for (int i = 0; i < c.cells; ++i) expected += bar_char;
        expected += std::string(78 - c.cells, ' ');
        EXPECT_EQ(screen_chars(3, 1, 78), expected) << c.units << " units";
        for (unsigned i = 0; i < c.units; ++i) progress_step(i);
        EXPECT_EQ(screen_chars(3, 1, 78), std::string(78, ' ')) << c.units << " units";
        EXPECT_EQ(screen_text(3, 0, 1), "║");
        EXPECT_EQ(screen_text(3, 79, 1), "║");
    }
}

TEST_F(BackupScreen, ProgressStepsBlankOneCellGroupEach) {
    const std::string bar = utf8_to_cp437("▓");
    progress_start(39);  // two cells a unit
    progress_step(0);
    EXPECT_EQ(screen_chars(3, 1, 3), "  " + bar);
    progress_start(200);  // three units a cell
    progress_step(2);
    EXPECT_EQ(screen_chars(3, 1, 2), " " + bar);
    progress_step(500);  // past the bar: nothing written
    EXPECT_EQ(screen_text(3, 79, 1), "║");
    progress_start(0);  // no bar and nothing later
    progress_step(0);
    EXPECT_EQ(screen_chars(3, 1, 1), " ");
}

}  // namespace
