// The browser's key handler over a loaded catalog: jumps, the search window
// and the help box.
#include "browse/browse.h"
#include "browse/scroll.h"
#include "catalog_builder.h"
#include "screen_fixture.h"

using namespace browse;

namespace {
// Loads six records into state.catalog: 0 a set line, 1 AUTOEXEC.BAT and 2 ReadMe.txt on disk 001,
// 3 B.TXT on disk 002, 4 a second set line and 5 D:\README. The tests pass browse_key a key and a
// current record, and expect one of these numbers or a LIST_ code back. The same state also
// carries the search text from one key to the next.
class BrowseKeys : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        const std::string bytes = set_line() + entry_line("001", "C:\\AUTOEXEC.BAT") +
                                  entry_line("001", "C:\\DOC\\ReadMe.txt") + entry_line("002", "C:\\DOC\\B.TXT") +
                                  set_line() + entry_line("001", "D:\\README");
        memory_source source(bytes);
        ASSERT_EQ(load_catalog(source, state.catalog).outcome, load_outcome::complete);
    }
    browser state;
};
}  // namespace

TEST_F(BrowseKeys, FunctionKeysGoToRecordsOrDoNothing) {
    struct key_case {
        int key, current, result;
    };
    // F3 goes to the first record of the current directory, so 3 goes to 2; from that first record
    // it goes on to the directory before, so 2 goes to 1. F8 does the same with disks: 3 is the
    // first record of disk 002, so it lands on 1.
    const key_case cases[] = {
        {KEY_F2, 1, 2},  {KEY_F3, 3, 2},  {KEY_F3, 2, 1},  {KEY_F7, 2, 3},  {KEY_F8, 3, 1},
        {KEY_F9, 1, 4},  {KEY_F9, 4, LIST_NO_ACTION},  // the last set
        {KEY_F10, 5, 4}, {KEY_F10, 0, LIST_NO_ACTION},
        {KEY_F5, 0, LIST_NO_ACTION},  // no search text yet
        {KEY_UP, 3, LIST_DEFAULT},    {KEY_ESCAPE, 3, LIST_DEFAULT}, {'x', 3, LIST_DEFAULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " at " << c.current);
        EXPECT_EQ(browse_key(state, c.key, c.current), c.result);
    }
}

TEST_F(BrowseKeys, SearchTypedInLowerCaseFindsMixedCaseNames) {
    bool looked = false;
    // The check tied to RETURN sees the typed text already in upper case in the window. The looked
    // flag proves that the check ran at all.
    script_steps({{"readme", nullptr},
                  {keys::RETURN, [&] {
                       EXPECT_NE(row_text(11).find("Search string README"), std::string::npos);
                       looked = true;
                   }}});
    EXPECT_EQ(browse_key(state, KEY_F4, 0), 2);
    EXPECT_TRUE(looked);
    EXPECT_EQ(state.search_text, "README");
    // Next and previous, by every key that means them.
    for (int key : {KEY_F5, int('N'), int('n'), 14, KEY_ALT_N}) EXPECT_EQ(browse_key(state, key, 2), 5) << key;
    // Going back from 5 passes the set line at 4, whose empty name cannot match.
    for (int key : {KEY_F6, int('P'), int('p'), 16, KEY_ALT_P}) EXPECT_EQ(browse_key(state, key, 5), 2) << key;
    // Record 5 holds the last match, and the search does not wrap round to 2.
    EXPECT_EQ(browse_key(state, KEY_F5, 5), LIST_NO_ACTION);
}

TEST_F(BrowseKeys, SearchKeysOpenTheWindow) {
    for (const std::string& search_key : {std::string("F"), std::string("f"), std::string("\x06")}) {
        SCOPED_TRACE(search_key);
        // CTRL_HOME empties the field first, because state keeps B.T from the pass before.
        script({keys::CTRL_HOME, "b.t", keys::RETURN});
        EXPECT_EQ(browse_key(state, static_cast<unsigned char>(search_key[0]), 0), 3);
    }
    script({keys::CTRL_HOME, "auto", keys::RETURN});
    EXPECT_EQ(browse_key(state, KEY_ALT_F, 0), 1);
}

TEST_F(BrowseKeys, EscapeInTheSearchWindowChangesNothing) {
    state.search_text = "README";
    // Filled cells make the comparison below fail if the closed window leaves anything behind.
    fill_screen();
    const std::string before = all_cells();
    script({"XYZ", keys::ESC});
    EXPECT_EQ(browse_key(state, KEY_F4, 1), LIST_NO_ACTION);
    EXPECT_EQ(all_cells(), before);
    EXPECT_EQ(state.search_text, "README");  // the last search stays
    // The jump to ReadMe.txt shows that README, not the abandoned XYZ, is still what F5 looks for.
    EXPECT_EQ(browse_key(state, KEY_F5, 1), 2);
    // An empty text is no search either.
    script({keys::CTRL_HOME, keys::RETURN});
    EXPECT_EQ(browse_key(state, KEY_F4, 1), LIST_NO_ACTION);
}

TEST_F(BrowseKeys, HelpBox) {
    const auto lines = help_lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "ZARNVIEW OS/2 catalog browser V2.6 ");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[11], "F10      Moves to start of previous backup set");
    bool looked = false;
    // Line i of the help text stands in row i + 1, so lines[11] is checked in row 12.
    script_steps({{"x", [&] {
                       // 67 wide (the cursor line): x = (78 - 67) / 2 + 1 = 6
                       EXPECT_EQ(row_text(1, 6, 35), "ZARNVIEW OS/2 catalog browser V2.6 ");
                       EXPECT_EQ(row_text(3, 6, 9), "Use curso");
                       EXPECT_EQ(row_text(12, 6, 3), "F10");
                       EXPECT_EQ(attribute_at(12, 6), TEXT_BOX_COLOUR);
                       looked = true;
                   }}});
    EXPECT_EQ(browse_key(state, KEY_F1, 0), LIST_NO_ACTION);
    EXPECT_TRUE(looked);
}
