// The line editor, message boxes, the help box and screen dumps.
#include <fstream>
#include <filesystem>
#include <sstream>

#include "browse/scroll.h"
#include "screen_fixture.h"

using namespace browse;

namespace {
using ScrollInput = ScreenTest;

struct edit_case {
    const char* what;
    const char* initial;
    std::vector<std::string> keys;
    const char* text;
};
}  // namespace

TEST_F(ScrollInput, EditingKeys) {
    using namespace keys;
    // Each case ends in Return, without which the editor would read on until the script ran out.
    // In the Ctrl-Home case two Lefts put the cursor at 4 in "abcdef", so "abcd" goes and "ef"
    // stays.
    const edit_case cases[] = {
        {"typing at the end", "ab", {"cd", RETURN}, "abcd"},
        {"backspace", "abc", {BACKSPACE, RETURN}, "ab"},
        {"backspace at the start", "abc", {HOME, BACKSPACE, RETURN}, "abc"},
        {"delete closes up", "abc", {HOME, DEL, RETURN}, "bc"},
        {"delete at the end", "abc", {DEL, RETURN}, "abc"},
        {"left and insert", "ac", {LEFT, "b", RETURN}, "abc"},
        {"right stops at the end", "ab", {RIGHT, RIGHT, "c", RETURN}, "abc"},
        {"left stops at the start", "ab", {LEFT, LEFT, LEFT, "x", RETURN}, "xab"},
        {"home and end", "bc", {HOME, "a", END, "d", RETURN}, "abcd"},
        {"ctrl-left to the previous word", "one two", {CTRL_LEFT, "_", RETURN}, "one _two"},
        {"ctrl-left over separators", "on, tw", {CTRL_LEFT, CTRL_LEFT, "_", RETURN}, "_on, tw"},
        {"ctrl-right to the next word", "on, tw", {HOME, CTRL_RIGHT, "_", RETURN}, "on, _tw"},
        {"ctrl-right at the last word", "one two", {HOME, CTRL_RIGHT, CTRL_RIGHT, "_", RETURN}, "one two_"},
        {"ctrl-home deletes before", "abcdef", {LEFT, LEFT, CTRL_HOME, RETURN}, "ef"},
        {"ctrl-end deletes from", "abcdef", {HOME, RIGHT, CTRL_END, RETURN}, "a"},
        {"ctrl-end at the start empties", "abcdef", {HOME, CTRL_END, RETURN}, ""},
        {"full field ignores typing", "12345678", {"9", HOME, "0", RETURN}, "12345678"},
        {"initial text cut to the maximum", "123456789ab", {RETURN}, "12345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> sequence = c.keys;
        // The script has to be in place before input_line reads. Each call first joins the
        // previous case's writer and then puts a new pipe on standard input.
        script(sequence);
        std::string text = c.initial;
        const int length = input_line(text, 8, nullptr, "", "Name");
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(length, static_cast<int>(text.size()));
    }
}

TEST_F(ScrollInput, EscapeAndFilter) {
    std::string text = "abc";
    script({"x", keys::ESC});
    EXPECT_EQ(input_line(text, 10, nullptr, "", "Name"), INPUT_ESCAPE);
    EXPECT_EQ(text, "abcx");  // the edited text is returned with Escape too

    // A filter that cancels on '!', drops '-', turns '1' into 'I' and keeps
    // the rest.
    const input_key_filter filter = [](int key, int) {
        if (key == '!') return FILTER_CANCEL;
        if (key == '-') return -1;
        // The cast makes this an int like the other results: a lambda's return type is deduced and
        // must be the same in every return.
        if (key == '1') return static_cast<int>('I');
        return FILTER_KEEP;
    };
    text.clear();
    script({"a-1b", keys::RETURN});
    EXPECT_EQ(input_line(text, 10, filter, "", "Name"), 3);
    EXPECT_EQ(text, "aIb");
    // No Return follows, so the '!' alone has to end the edit; another read would meet the end of
    // input and end the program.
    script({"zz!"});
    EXPECT_EQ(input_line(text, 10, filter, "", "Name"), INPUT_CANCELLED);
}

TEST_F(ScrollInput, WindowLayout) {
    fill_screen();
    // Taken over a filled screen, so that a cell the window fails to put back shows up as a
    // difference.
    const std::string before = all_cells();
    // One row: "Search string" and a 64-character field fill 78 columns.
    std::string text = "abc";
    bool checked = false;
    script({keys::RETURN});
    // Read the window while it is up: from a filter, which sees every key.
    input_line(text, 64, [&](int, int position) {
        EXPECT_EQ(position, 3);
        EXPECT_EQ(row_text(11, 1, 20), "Search string abc   ");
        EXPECT_EQ(row_text(10, 0, 2), "\xC9\xCD");
        EXPECT_EQ(attribute_at(11, 1), INPUT_COLOUR);
        EXPECT_EQ(row_text(24), std::string(80, ' '));  // empty labels
        checked = true;
        return FILTER_KEEP;
    }, "", "Search string");
    EXPECT_TRUE(checked);
    EXPECT_EQ(all_cells(), before);

    // Two rows: prompt and "..." above, the field below.
    checked = false;
    // The prompt is 17 characters once 3 replaces %d. With a blank and the 64-character field it
    // would need 82 columns, more than the 78 there are, so the field gets a row of its own.
    text = "name";
    script({keys::RETURN});
    input_line(text, 64, [&](int, int) {
        // width 64, two rows, centred: x = 8, y = 11
        EXPECT_EQ(row_text(11, 8, 24), "Open error 3:File...    ");
        EXPECT_EQ(row_text(12, 8, 6), "name  ");
        EXPECT_EQ(row_text(24).substr(0, 5), "1HELP");
        USHORT row = 0, column = 0;
        VioGetCurPos(&row, &column, 0);
        EXPECT_EQ(row, 12);
        EXPECT_EQ(column, 12);
        checked = true;
        return FILTER_KEEP;
    }, "HELP", "Open error %d:File", 3);
    EXPECT_TRUE(checked);
    EXPECT_EQ(all_cells(), before);
}

TEST_F(ScrollInput, AlertShowsCentredAndWaits) {
    fill_screen();
    const std::string before = all_cells();
    bool looked = false;
    // The look runs on the writer thread while alert waits for its key. The key is sent only once
    // the look has returned, so alert cannot come back before looked is set.
    script_steps({{"q", [&] {
                       // "File ZARNSAV.DIR empty" is 22 wide: x = (78 - 22) / 2 + 1 = 29, y = 11
                       EXPECT_EQ(row_text(11, 28, 24), "\xBA" "File ZARNSAV.DIR empty" "\xBA");
                       EXPECT_EQ(row_text(10, 28, 3), "\xC9\xCD\xCD");
                       EXPECT_EQ(attribute_at(11, 29), ALERT_COLOUR);
                       EXPECT_EQ(row_text(24), std::string(80, ' '));
                       looked = true;
                   }}});
    alert("File %s empty", "ZARNSAV.DIR");
    EXPECT_TRUE(looked);
    EXPECT_EQ(all_cells(), before);
}

TEST_F(ScrollInput, MessageBoxIsCutTo78Columns) {
    // No script is set, because the box opens without waiting for a key. It stays up until the
    // returned region is restored.
    saved_region* box = open_message_box(PLACE_CENTRE, ALERT_COLOUR, "%s", std::string(100, 'w').c_str());
    EXPECT_EQ(row_text(11), "\xBA" + std::string(78, 'w') + "\xBA");
    restore_region(box);
}

// Runs each test in a temporary directory made the current one, since the dumps go to relative
// names and some tests check that nothing was written at all.
class ScrollDump : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("zarn-dump-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before deleting it: the next SetUp asks for the current directory,
        // and that call throws when the directory is gone.
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
        // The base class joins the writer thread here. A thread still joinable when the fixture is
        // destroyed would end the program through std::terminate.
        ScreenTest::TearDown();
    }
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string.
    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_, old_dir_;
};

TEST_F(ScrollDump, AppendsTwentyFiveLinesAndLeavesTheScreen) {
    {
        std::ofstream out("DUMP.TXT", std::ios::binary);
        out << "earlier\n";
    }
    const char* text = "Hello  world   ";
    VioWrtCharStr(text, 15, 3, 2, 0);
    const char cell[2] = {'\xC9', 0x17};
    // This is the last cell of the screen, so the 79 blanks before it must be kept and its
    // character written without the colour byte.
    VioWrtCellStr(cell, 2, 24, 79, 0);
    const std::string before = all_cells();
    // Ctrl-Home clears the offered name, because the cursor starts at its end; the typed name then
    // stands alone.
    script({keys::CTRL_HOME, "DUMP.TXT", keys::RETURN});
    dump_screen();
    EXPECT_EQ(all_cells(), before);

    std::string expected = "earlier\n";
    for (int r = 0; r < 25; ++r) {
        if (r == 3) expected += "  Hello  world\n";
        else if (r == 24) expected += std::string(79, ' ') + "\xC9\n";
        else expected += " \n";  // a blank row keeps one blank
    }
    EXPECT_EQ(read_file("DUMP.TXT"), expected);

    // The name is offered again: Return alone appends a second image.
    script({keys::RETURN});
    dump_screen();
    // The first 8 bytes are "earlier" and its newline, so substr(8) is one screen image alone.
    EXPECT_EQ(read_file("DUMP.TXT"), expected + expected.substr(8));
}

TEST_F(ScrollDump, TabInsideAWindowDumpsTheScreenBehindTheNameWindow) {
    // Tab in the list writes a dump; the file name window is gone by then.
    int count = 3;
    script({keys::TAB, keys::CTRL_HOME, "LIST.TXT", keys::RETURN, keys::ESC});
    run_list(PLACE_TOP_LEFT, 10, 0x17, count,
             [](int index, int column, int row, int) {
                 if (index < 3) VioWrtCharStr("row", 3, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
             },
             nullptr, "", "");
    const std::string dump = read_file("LIST.TXT");
    // Two corners and 10 columns of frame; the 68 blanks to the right of them are cut from the
    // line.
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_NE(dump.find("\xBArow       \xBA\n"), std::string::npos);
    EXPECT_EQ(dump.find("File for dump"), std::string::npos);
}

TEST_F(ScrollDump, CancelOrEmptyNameWritesNothing) {
    script({keys::CTRL_HOME, keys::CTRL_END, keys::ESC});
    dump_screen();
    script({keys::CTRL_HOME, keys::CTRL_END, keys::RETURN});
    dump_screen();
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ScrollDump, OpenErrorAsksAgain) {
    bool looked = false;
    script_steps({{keys::CTRL_HOME, nullptr},
                  {keys::CTRL_END, nullptr},
                  {"NODIR\\X.TXT", nullptr},
                  {keys::RETURN, nullptr},
                  {keys::ESC, [&] {
                       const auto rows = screen_rows();
                       bool found = false;
                       for (const auto& row : rows)
                           if (row.find("Open error 3:File") != std::string::npos) found = true;
                       EXPECT_TRUE(found);
                       looked = true;
                   }}});
    dump_screen();
    EXPECT_TRUE(looked);
    // On a POSIX file system a backslash is an ordinary name character, so this also shows that no
    // file was made under the literal name.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ScrollInput, TextBoxAtTheTopCentre) {
    fill_screen();
    const std::string before = all_cells();
    bool looked = false;
    script_steps({{"x", [&] {
                       // 10 wide, 3 high: x = (78 - 10) / 2 + 1 = 35, y = 1
                       EXPECT_EQ(row_text(0, 34, 12), "\xC9" + std::string(10, '\xCD') + "\xBB");
                       // The literals are split because a hex escape takes in every hex digit that
                       // follows, and the f of "first" is one.
                       EXPECT_EQ(row_text(1, 34, 12), "\xBA" "first line" "\xBA");
                       EXPECT_EQ(row_text(2, 34, 12), "\xBA" "          " "\xBA");
                       EXPECT_EQ(row_text(3, 34, 12), "\xBA" "third     " "\xBA");
                       EXPECT_EQ(row_text(4, 34, 12), "\xC8" + std::string(10, '\xCD') + "\xBC");
                       EXPECT_EQ(attribute_at(2, 40), TEXT_BOX_COLOUR);
                       looked = true;
                   }}});
    // The longest line sets the width of 10 and the number of lines the height of 3; shorter lines
    // are filled up with blanks.
    show_text_box({"first line", "", "third"});
    EXPECT_TRUE(looked);
    EXPECT_EQ(all_cells(), before);
}
