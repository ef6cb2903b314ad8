// Prompts, key sets, echo, trace numbers and step mode, message lines.
#include <climits>
#include <cstring>

#include "keyboard_input.h"
#include "screen_fixture.h"

namespace {

TEST_F(BackupScreen, PromptAcceptsOnlyItsKeysAndEchoesPrintableOnes) {
    // x, F1, Up and an e acute are not in the set; D is, folded to d.
    piped_keys keys("x\x1bOP\x1b[A\xc3\xa9" "D");
    EXPECT_EQ(prompt_choice("Insert disk 2 and press Return or D", "\rd"), 'd');
    const std::string text = "Insert disk 2 and press Return or D";
    EXPECT_EQ(screen_text(3, 1, static_cast<int>(text.size()) + 3), text + " d ");
    for (int column = 1; column <= 78; ++column) ASSERT_EQ(screen_attr(3, column), 0x47);
    EXPECT_EQ(screen_attr(3, 0), 0x31);
    EXPECT_EQ(screen_attr(3, 79), 0x31);
    EXPECT_FALSE(user_waiting());
}

TEST_F(BackupScreen, ReturnIsAcceptedAndNotEchoed) {
    piped_keys keys("\n\r");  // a line feed is Ctrl-Return, not Return
    clear_prompt_row();
    EXPECT_EQ(prompt_choice("Press Return", "\rd"), '\r');
    EXPECT_EQ(screen_text(3, 1, 15), "Press Return   ");
}

TEST_F(BackupScreen, PromptsInMonochromeAreReversed) {
    paint(screen_program::backup, true);
    piped_keys keys("y");
    EXPECT_EQ(prompt_choice("Continue (y/n)", "yn"), 'y');
    EXPECT_EQ(screen_attr(3, 1), 0x70);
    EXPECT_EQ(screen_attr(3, 78), 0x70);
}

TEST_F(BackupScreen, WaitKeyFoldsOnlyLettersAndSkipsNoCharacterKeys) {
    piped_keys keys("\x1b[24~A\xc3\x87" "a");  // F12, A, C cedilla (128), a
    EXPECT_EQ(wait_key("a"), 'a');
    const char set[] = {static_cast<char>(0x80), 0};
    EXPECT_EQ(static_cast<unsigned char>(wait_key(set)), 0x80);
}

TEST_F(BackupScreen, TracePointShowsTheLastFourDigits) {
    trace_point(949);
    EXPECT_EQ(screen_text(3, 75, 5), " 949║");
    trace_point(12345);
    EXPECT_EQ(screen_text(3, 75, 5), "2345║");
    trace_point(0);
    EXPECT_EQ(screen_text(3, 75, 5), "   0║");
}

TEST_F(BackupScreen, StepModeStopsUntilGIsAnswered) {
    set_step_mode(0);
    trace_step("not stopping", 11);  // must not wait for a key
    EXPECT_EQ(screen_text(3, 75, 4), "    ");
    set_step_mode(2);
    piped_keys keys("x\rG");
    trace_step("Step one", 101);
    EXPECT_EQ(screen_text(3, 1, 8), "Step one");
    EXPECT_EQ(screen_text(3, 75, 4), " 101");
    EXPECT_EQ(step_mode(), 2);
    trace_step("Step two", 102);
    EXPECT_EQ(screen_text(3, 1, 10), "Step two g");
    EXPECT_EQ(step_mode(), 0);
    trace_step("Step three", 103);  // no longer stops, nothing shown
    EXPECT_EQ(screen_text(3, 75, 4), " 102");
}

TEST_F(BackupScreen, MessagesScrollTheWholeScreen) {
    show_message("first message");
    EXPECT_EQ(screen_text(24), "first message" + std::string(67, ' '));
    EXPECT_EQ(screen_attr(24, 0), 0x07);
    EXPECT_EQ(screen_attr(24, 79), 0x07);
    EXPECT_EQ(screen_text(0, 0, 2), "║B");  // the banner row moved to the top
    EXPECT_EQ(screen_text(23, 0, 2), "╚═");
    const std::string long_text(100, 'm');
    show_message(long_text.c_str());
    EXPECT_EQ(screen_text(24), std::string(79, 'm') + " ");
    EXPECT_EQ(screen_text(23, 0, 13), "first message");
}

struct statistic_case {
    std::int32_t value;
    const char* suffix;
    const char* shown;
};

TEST_F(BackupScreen, StatisticsAreShownAsValueAndSuffix) {
    const statistic_case cases[] = {
        {0, " files backed up", "0 files backed up"},
        {-5, " seconds", "-5 seconds"},
        {1234567, " bytes input", "1234567 bytes input"},
        {INT32_MIN, "% compression", "-2147483648% compression"},
    };
    for (const auto& c : cases) {
        show_statistic(c.value, c.suffix);
        EXPECT_EQ(screen_text(24, 0, static_cast<int>(std::strlen(c.shown)) + 1),
                  std::string(c.shown) + " ");
    }
}

}  // namespace
