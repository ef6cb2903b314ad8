// Window placement, frames, the function-key line and saved regions, read
// back from the screen.
#include "browse/browse.h"
#include "browse/scroll.h"
#include "screen_fixture.h"

using namespace browse;

using ScrollBox = ScreenTest;

TEST(ScrollPlacement, PlacementCodes) {
    struct placement_case {
        int code, w, h;
        int x, y;
    };
    const placement_case cases[] = {
        {PLACE_TOP_LEFT, 20, 5, 1, 1},       {PLACE_TOP_CENTRE, 20, 5, 30, 1},
        {PLACE_TOP_RIGHT, 20, 5, 59, 1},     {PLACE_MIDDLE_LEFT, 20, 5, 1, 9},
        {PLACE_CENTRE, 21, 4, 29, 10},       {PLACE_MIDDLE_RIGHT, 20, 5, 59, 9},
        {PLACE_BOTTOM_LEFT, 20, 5, 1, 18},   {PLACE_BOTTOM_CENTRE, 20, 5, 30, 18},
        {PLACE_BOTTOM_RIGHT, 20, 5, 59, 18}, {PLACE_UPPER_CENTRE, 20, 5, 30, 4},
        {PLACE_UPPER_CENTRE, 20, 15, 30, 1},  // (11 - 15) / 2 + 1 is 0: at least 1
        {PLACE_CENTRE, 200, 40, 1, 1},        // cut to 78 by 22
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.w << "x" << c.h);
        int x = -7, y = -7, w = c.w, h = c.h;
        place_window(x, y, w, h, c.code);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_LE(w, 78);
        EXPECT_LE(h, 22);
    }
    // Any other code keeps the caller's corner but still cuts the size.
    int x = 5, y = 6, w = 100, h = 30;
    place_window(x, y, w, h, 3);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(w, 78);
    EXPECT_EQ(h, 22);
}

TEST(ScrollPlacement, HighlightSwapsForegroundAndBackground) {
    EXPECT_EQ(highlight_colour(0x17), 0x71);
    EXPECT_EQ(highlight_colour(0x9F), 0xF9);  // blink and intensity stay
    EXPECT_EQ(highlight_colour(0x20), 0x02);
    EXPECT_EQ(highlight_colour(0x88), 0x88);
}

TEST(ScrollKeyLine, LabelWidths) {
    struct widths_case {
        const char* labels;
        std::vector<int> widths;
    };
    const widths_case cases[] = {
        {"HELP,Dir->,<-Dir,FIND,Find->,<-Find,Disk->,<-Disk,Set->,<-Set", {6, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5}},
        {"A", {6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5}},  // the narrowest grow first, left to right
        // labels of 25 characters keep 20; the widest give way first
        {"abcdefghijklmnopqrstuvwxy,abcdefghijklmnopqrstuvwxy,abcdefghijklmnopqrstuvwxy,abcdefghijklmnopqrstuvwxy",
         {16, 16, 16, 17, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels);
        const std::vector<int> widths = key_label_widths(c.labels);
        EXPECT_EQ(widths, c.widths);
        int sum = 0;
        for (int w : widths) sum += w;
        EXPECT_EQ(sum, 65);
    }
}

TEST_F(ScrollBox, BrowserKeyLineReadsExactly) {
    draw_key_line(KEY_LABELS);
    EXPECT_EQ(row_text(24), "1HELP  2Dir->3<-Dir4FIND 5Find->6<-Find7Disk->8<-Disk9Set->10<-Set11     12     ");
    // Key numbers in their own colour, labels in the line's colour.
    const std::vector<int> widths = key_label_widths(KEY_LABELS);
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        expected.append(i >= 9 ? 2 : 1, 'n');
        expected.append(static_cast<size_t>(widths[i]), 'l');
    }
    ASSERT_EQ(expected.size(), 80u);
    for (int c = 0; c < 80; ++c)
        EXPECT_EQ(attribute_at(24, c), expected[c] == 'n' ? KEY_NUMBER_COLOUR : KEY_LINE_COLOUR) << c;
}

TEST_F(ScrollBox, EmptyLabelsBlankTheKeyLine) {
    fill_screen();
    draw_key_line("");
    EXPECT_EQ(row_text(24), std::string(80, ' '));
    for (int c = 0; c < 80; ++c) EXPECT_EQ(attribute_at(24, c), KEY_LINE_COLOUR);
    EXPECT_NE(row_text(23), std::string(80, ' '));  // nothing else touched
}

TEST_F(ScrollBox, FrameTitleAndCursor) {
    fill_screen();
    draw_box(10, 5, 6, 2, 0x31, "Ti", "HELP");
    EXPECT_EQ(row_text(4, 9, 8), "\xC9\xCDTi\xCD\xCD\xCD\xBB");  // title at 9 + (6 - 2) / 2
    EXPECT_EQ(row_text(5, 9, 8), "\xBA      \xBA");
    EXPECT_EQ(row_text(6, 9, 8), "\xBA      \xBA");
    EXPECT_EQ(row_text(7, 9, 8), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    for (int r = 4; r <= 7; ++r)
        for (int c = 9; c <= 16; ++c) EXPECT_EQ(attribute_at(r, c), 0x31);
    // Cells beside the frame keep their colour.
    EXPECT_EQ(attribute_at(5, 8), 0x02 + 5);
    EXPECT_EQ(attribute_at(5, 17), 0x02 + 5);
    EXPECT_EQ(row_text(24).substr(0, 5), "1HELP");
    USHORT row = 0, column = 0;
    VioGetCurPos(&row, &column, 0);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(column, 10);
}

TEST_F(ScrollBox, TitleAsWideAsTheWindowStartsOverTheCorner) {
    draw_box(1, 1, 78, 3, 0x17, LIST_TITLE, "");
    EXPECT_EQ(row_text(0, 0, 78), LIST_TITLE);
    EXPECT_EQ(row_text(0, 78, 2), "\xCD\xBB");
}

TEST_F(ScrollBox, FrameOnlyWhereTheScreenHasRoom) {
    // x = 0 and y = 0: no left column and no top row; a box to the right
    // edge has no right column.
    draw_box(0, 0, 80, 2, 0x20, "", "");
    EXPECT_EQ(row_text(0), std::string(80, ' '));
    EXPECT_EQ(row_text(2), std::string(80, '\xCD'));
    // The bottom row at 24 leaves the key line alone (no labels drawn).
    vio_reset();
    draw_box(5, 20, 3, 4, 0x20, "", "HELP");
    EXPECT_EQ(row_text(24, 4, 5), "\xC8\xCD\xCD\xCD\xBC");
}

TEST_F(ScrollBox, RegionsPutBackWhatTheyCovered) {
    fill_screen();
    VioSetCurPos(3, 7, 0);
    const std::string before = all_cells();
    saved_region* region = save_region(9, 4, 8, 4);
    ASSERT_NE(region, nullptr);
    USHORT row = 0, column = 0;
    VioGetCurPos(&row, &column, 0);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(column, 9);
    draw_box(10, 5, 6, 2, 0x31, "", "HELP,X");  // also redraws row 24
    EXPECT_NE(all_cells(), before);
    restore_region(region);
    EXPECT_EQ(all_cells(), before);
    VioGetCurPos(&row, &column, 0);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 7);
    restore_region(nullptr);  // accepted, does nothing
    EXPECT_EQ(all_cells(), before);
}

TEST_F(ScrollBox, RegionsAreCutToTheScreen) {
    fill_screen();
    const std::string before = all_cells();
    saved_region* region = save_region(-3, -2, 200, 100);  // becomes the whole screen
    ASSERT_NE(region, nullptr);
    const BYTE blank[2] = {'#', 0x70};
    for (int r = 0; r < 25; ++r) VioWrtNCell(blank, 80, static_cast<USHORT>(r), 0, 0);
    restore_region(region);
    EXPECT_EQ(all_cells(), before);
}
