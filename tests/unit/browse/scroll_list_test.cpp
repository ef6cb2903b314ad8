// The scrolling list driven by scripted keys: its height, the cursor keys,
// paging, and the key handler's results.
#include <cstdio>

#include "browse/scroll.h"
#include "screen_fixture.h"

using namespace browse;

namespace {
struct observed {
    int key;
    int current;
    int top;     // the item shown on the window's first row
    int bottom;  // the item shown on row 22, the last row of a full window
};

class ScrollList : public ScreenTest {
protected:
    // Runs a list of `count` items over the keys; the handler records what it
    // sees and answers with `answer` (LIST_DEFAULT when it gives nothing).
    std::vector<observed> run(int count, std::vector<std::string> sequence,
                              std::function<int(int key, int current)> answer = nullptr) {
        script(std::move(sequence));
        std::vector<observed> seen;
        items = count;
        run_list(
            PLACE_TOP_LEFT, 30, 0x17, items,
            [this](int index, int column, int row, int width) {
                if (index >= items) return;
                char text[32];
                std::snprintf(text, sizeof text, "item %d", index);
                std::string shown = text;
                shown.resize(static_cast<size_t>(width), ' ');
                VioWrtCharStr(shown.data(), static_cast<USHORT>(shown.size()), static_cast<USHORT>(row),
                              static_cast<USHORT>(column), 0);
            },
            [&](int key, int current) {
                seen.push_back({key, current, shown_item(1), shown_item(22)});
                EXPECT_EQ(attribute_at(1 + current - seen.back().top, 1), 0x71) << "highlight";
                return answer ? answer(key, current) : LIST_DEFAULT;
            },
            "Title", "HELP");
        return seen;
    }
    // The item number on a list row, or -1 for a blank row.
    static int shown_item(int row) {
        const std::string text = row_text(row, 1, 10);
        int n = -1;
        if (std::sscanf(text.c_str(), "item %d", &n) != 1) return -1;
        return n;
    }
    int items = 0;
};
}  // namespace

TEST_F(ScrollList, HeightFollowsTheItemCount) {
    run(5, {keys::ESC});
    // (closed again: the screen is back to blank)
    EXPECT_EQ(row_text(0), std::string(80, ' '));

    script({keys::ESC});
    int count = 5;
    bool checked = false;
    run_list(PLACE_TOP_LEFT, 30, 0x17, count, [](int, int, int, int) {},
             [&](int, int) {
                 EXPECT_EQ(row_text(6, 0, 1), "\xC8");  // 5 rows: bottom frame on row 6
                 checked = true;
                 return LIST_DEFAULT;
             },
             "", "");
    EXPECT_TRUE(checked);

    script({keys::ESC});
    count = 100;
    checked = false;
    run_list(PLACE_TOP_LEFT, 30, 0x17, count, [](int, int, int, int) {},
             [&](int, int) {
                 EXPECT_EQ(row_text(23, 0, 1), "\xC8");  // 22 rows
                 checked = true;
                 return LIST_DEFAULT;
             },
             "", "");
    EXPECT_TRUE(checked);
}

TEST_F(ScrollList, CursorKeysAndPaging) {
    const auto seen = run(100, {keys::UP, keys::DOWN, keys::DOWN, keys::UP, keys::PGDN, keys::PGDN,
                                keys::END, keys::DOWN, keys::PGUP, keys::HOME, keys::PGDN, keys::PGDN,
                                keys::PGDN, keys::PGDN, keys::PGDN, keys::ESC});
    struct state {
        int current, top;
    };
    const state expected[] = {
        {0, 0},    // Up on the first item changes nothing
        {0, 0},    // Down
        {1, 0},    // Down
        {2, 0},    // Up
        {1, 0},    // PgDn: the window moves by 11, the current item comes along
        {11, 11},  // PgDn
        {22, 22},  // End
        {99, 78},  // Down on the last item changes nothing
        {99, 78},  // PgUp: window back by 11, current item to its last row
        {88, 67},  // Home
        {0, 0},    {11, 11}, {22, 22}, {33, 33}, {44, 44},
        {55, 55},  // ... five PgDn: never past the last full window (78)
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].current, expected[i].current);
        EXPECT_EQ(seen[i].top, expected[i].top);
    }
}

TEST_F(ScrollList, PagingStopsAtTheLastFullWindow) {
    const auto seen = run(100, {keys::PGDN, keys::PGDN, keys::PGDN, keys::PGDN, keys::PGDN, keys::PGDN,
                                keys::PGDN, keys::PGDN, keys::ESC});
    EXPECT_EQ(seen.back().top, 78);
    EXPECT_EQ(seen.back().current, 78);
    EXPECT_EQ(seen.back().bottom, 99);
}

TEST_F(ScrollList, ScrollingByOneRowDrawsTheNewRow) {
    std::vector<std::string> sequence(22, keys::DOWN);  // from item 0 to 22: one scroll
    sequence.push_back(keys::UP);
    sequence.insert(sequence.end(), 21, keys::UP);  // back to the top row, then one more
    sequence.push_back(keys::UP);
    sequence.push_back(keys::ESC);
    const auto seen = run(30, sequence);
    EXPECT_EQ(seen[22].current, 22);
    EXPECT_EQ(seen[22].top, 1);
    EXPECT_EQ(seen[22].bottom, 22);  // the row scrolled in
    EXPECT_EQ(seen[43].current, 1);
    EXPECT_EQ(seen[43].top, 1);
    EXPECT_EQ(seen[44].current, 0);
    EXPECT_EQ(seen[44].top, 0);      // the row scrolled in at the top
    EXPECT_EQ(seen[44].bottom, 21);
}

TEST_F(ScrollList, HandlerResults) {
    // Answers by key: 'g' goes to item 95, 'h' to 3, 'c' closes, 'u' and 'd'
    // redraw and move, 'k' acts as PgDn, 'x' is no action.
    const auto answer = [](int key, int) {
        switch (key) {
            case 'g': return 95;
            case 'h': return 3;
            case 'u': return LIST_REDRAW_UP;
            case 'd': return LIST_REDRAW_DOWN;
            case 'k': return -KEY_PGDN;
            case 'x': return LIST_NO_ACTION;
            case 'c': return LIST_CLOSE;
            default: return LIST_DEFAULT;
        }
    };
    const auto seen = run(100, {"g", "x", "h", "d", "u", "k", "c"}, answer);
    struct state {
        int current, top;
    };
    const state expected[] = {{0, 0}, {95, 95}, {95, 95}, {3, 3}, {4, 3}, {3, 3}, {14, 14}};
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].current, expected[i].current);
        EXPECT_EQ(seen[i].top, expected[i].top);
    }
    EXPECT_EQ(row_text(0), std::string(80, ' '));  // LIST_CLOSE put the screen back
}

TEST_F(ScrollList, JumpNearTheEndLeavesRowsBeyondTheLastItemBlank) {
    bool checked = false;
    run(100, {"g", "z", keys::ESC}, [&](int key, int) {
        if (key == 'g') return 97;
        if (key == 'z') {
            EXPECT_EQ(shown_item(1), 97);
            EXPECT_EQ(shown_item(3), 99);
            EXPECT_EQ(shown_item(4), -1);
            EXPECT_EQ(row_text(22, 1, 30), std::string(30, ' '));
            checked = true;
        }
        return LIST_DEFAULT;
    });
    EXPECT_TRUE(checked);
}

TEST_F(ScrollList, CountIsReadAgainOnEnd) {
    // The handler grows the list; End then goes to the new last item.
    const auto seen = run(10, {"+", keys::END, keys::ESC}, [this](int key, int) {
        if (key == '+') items = 15;
        return LIST_DEFAULT;
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].current, 14);
}

TEST_F(ScrollList, EscapeRestoresTheScreen) {
    fill_screen();
    const std::string before = all_cells();
    run(40, {keys::PGDN, keys::DOWN, keys::ESC});
    EXPECT_EQ(all_cells(), before);
}
