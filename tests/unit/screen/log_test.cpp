// The log file: stamped lines, return codes, appending, and runs without a log.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "keyboard_input.h"
#include "screen_fixture.h"
#include "tests/kit/temp_drive.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test runs in a directory of its own, as the log is in the current one.
class LogTest : public ScreenTest {
  protected:
    void SetUp() override {
        dir_ = folder_.root();
        old_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        paint(screen_program::backup);
    }
    void TearDown() override {
        log_finish();
        if (chdir(old_) != 0) ADD_FAILURE();
        std::free(old_);
    }
    std::string log_text(const char* name = "ZARNSAV.LOG") { return read_file(dir_ + "/" + name); }

    drive_kit::temp_drive folder_{"log"};
    std::string dir_;
    char* old_ = nullptr;
};

const std::string STAMP = R"( \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d\r\n)";

TEST_F(LogTest, RunLeavesStartedMessageAndFinishedLines) {
    log_start();
    log_line(0, "Non-removable media");
    log_line(2, "Error opening command file");
    log_line(112, "C:\\DATA\\BIG.DAT Read error");
    log_stamped("Checkpoint");
    log_finish();
    const std::regex expected("Backup started" + STAMP + "Non-removable media\r\n"
                              "Error opening command file::2\r\n"
                              "C:\\\\DATA\\\\BIG.DAT Read error::112\r\n"
                              "Checkpoint" + STAMP + "Backup finished" + STAMP);
    EXPECT_TRUE(std::regex_match(log_text(), expected)) << log_text();
    log_line(0, "after the end");  // no log any more: nothing written
    EXPECT_EQ(log_text().find("after the end"), std::string::npos);
}

// The code is written as "::%d" formats it: a 32-bit code with the top bit
// set shows as a negative number.
TEST_F(LogTest, ReturnCodeIsWrittenAsSignedDecimal) {
    const struct {
        std::uint32_t code;
        const char* expected;
    } cases[] = {
        {1, "text::1\r\n"},
        {112, "text::112\r\n"},
        {0x7FFFFFFFu, "text::2147483647\r\n"},
        {0x80000000u, "text::-2147483648\r\n"},
        {0xFFFFFFFFu, "text::-1\r\n"},
    };
    log_start();
    for (const auto& c : cases) {
        const std::size_t before = log_text().size();
        log_line(c.code, "text");
        EXPECT_EQ(log_text().substr(before), c.expected) << c.code;
    }
}

TEST_F(LogTest, SecondRunAppendsBelowTheFirst) {
    log_start();
    log_finish();
    const std::string first = log_text();
    screen_select(screen_program::backup);
    log_start();
    log_line(0, "second run");
    log_finish();
    const std::string both = log_text();
    ASSERT_EQ(both.compare(0, first.size(), first), 0);
    EXPECT_TRUE(std::regex_match(both.substr(first.size()),
                                 std::regex("Backup started" + STAMP + "second run\r\nBackup finished" + STAMP)));
}

TEST_F(LogTest, RestoreProgramWritesItsOwnLog) {
    screen_select(screen_program::restore);
    log_start();
    log_finish();
    EXPECT_TRUE(std::regex_match(log_text("ZARNLOAD.LOG"),
                                 std::regex("Restore started" + STAMP + "Restore finished" + STAMP)));
    EXPECT_EQ(access("ZARNSAV.LOG", F_OK), -1);
}

TEST_F(LogTest, ReadOnlyLogMeansARunWithoutLog) {
    { std::ofstream("ZARNSAV.LOG") << "old\r\n"; }
    chmod("ZARNSAV.LOG", 0444);
    log_start();
    log_line(5, "not logged");
    log_finish();
    EXPECT_EQ(log_text(), "old\r\n");
}

TEST_F(LogTest, LogHeldByAnotherWriterMeansARunWithoutLog) {
    HFILE other = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("ZARNSAV.LOG", &other, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr),
              NO_ERROR);
    log_start();
    log_line(0, "not logged");
    log_finish();
    DosClose(other);
    EXPECT_EQ(log_text(), "");
}

TEST_F(LogTest, StartHidesTheCursorAndFinishRestoresIt) {
    VIOCURSORINFO before{};
    VioGetCurType(&before, 0);
    log_start();
    VIOCURSORINFO during{};
    VioGetCurType(&during, 0);
    EXPECT_EQ(during.attr, 0xFFFF);
    EXPECT_EQ(during.yStart, before.yStart);
    log_finish();
    VIOCURSORINFO after{};
    VioGetCurType(&after, 0);
    EXPECT_EQ(after.attr, before.attr);
}

TEST_F(LogTest, StatisticsAreLoggedWithoutCode) {
    log_start();
    show_statistic(0, " files backed up");
    log_finish();
    EXPECT_NE(log_text().find("\r\n0 files backed up\r\nBackup finished"), std::string::npos);
}

using LogDeathTest = LogTest;

TEST_F(LogDeathTest, FatalErrorShowsLogsWithCodeAndExitsWith2) {
    log_start();
    EXPECT_EXIT(fatal_error(2, "Error opening command file"), ::testing::ExitedWithCode(2), "");
    EXPECT_TRUE(std::regex_match(log_text(), std::regex("Backup started" + STAMP +
                                                        "Error opening command file::2\r\n"
                                                        "Backup finished" + STAMP)))
        << log_text();
}

TEST_F(LogDeathTest, FatalErrorWithCode0LogsNoCode) {
    log_start();
    EXPECT_EXIT(fatal_error(0, "Non-removable media"), ::testing::ExitedWithCode(2), "");
    EXPECT_NE(log_text().find("\r\nNon-removable media\r\nBackup finished"), std::string::npos);
}

TEST_F(LogDeathTest, FatalAbortExitsWith3) {
    screen_select(screen_program::restore);
    log_start();
    EXPECT_EXIT(fatal_abort("Incorrect password supplied"), ::testing::ExitedWithCode(3), "");
    EXPECT_NE(log_text("ZARNLOAD.LOG").find("\r\nIncorrect password supplied\r\nRestore finished"),
              std::string::npos);
}

TEST_F(LogDeathTest, EndOfInputWhileAPromptWaitsIsAFatalError) {
    log_start();
    EXPECT_EXIT(
        {
            piped_keys keys("x");  // one key that is not an answer, then the end
            prompt_choice("Insert disk 2 and press Return", "\r");
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_NE(log_text().find("\r\nEnd of input while waiting for a key\r\nBackup finished"),
              std::string::npos);
}

}  // namespace
