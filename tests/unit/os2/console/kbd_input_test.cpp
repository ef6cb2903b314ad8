// KbdCharIn on piped input: keys as typed, a lone Escape, no-wait reads,
// and the end of input while a key is awaited.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "os2/kbd.h"
#include "os2/os2.h"
#include "os2/terminal.h"
#include "os2/console/vio.h"

namespace {

// The comma expression makes the call during static initialisation, before the first test touches
// the screen or keyboard.
[[maybe_unused]] const bool buffer_only = (terminal_use_buffer_only(), true);

// Puts a pipe in place of standard input for the life of the object and restores the saved
// descriptor afterwards. Test and reader share one thread, so keys are written before they are
// read and have to fit in the pipe's buffer.
class piped_stdin {
  public:
    explicit piped_stdin(const std::string& keys) {
        saved_ = dup(STDIN_FILENO);
        int fds[2];
        if (pipe(fds) != 0) return;
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        writer_ = fds[1];
        send(keys);
    }
    void send(const std::string& keys) {
        if (!keys.empty() && write(writer_, keys.data(), keys.size()) < 0) ADD_FAILURE();
    }
    // Closing the write end is what gives the reader its end of input. Setting writer_ to -1 lets
    // the destructor call this again without closing a descriptor twice.
    void end() {
        if (writer_ >= 0) close(writer_);
        writer_ = -1;
    }
    ~piped_stdin() {
        end();
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

  private:
    int saved_ = -1;
    int writer_ = -1;
};

// A pair of -1 stands for a record without a complete key, which no real character and scan code
// can equal.
std::pair<int, int> next_key(USHORT wait = IO_WAIT) {
    KBDKEYINFO key{};
    EXPECT_EQ(KbdCharIn(&key, wait, 0), NO_ERROR);
    if (key.fbStatus != KBDTRF_FINAL_CHAR_IN) return {-1, -1};
    return {key.chChar, key.chScan};
}

TEST(KbdCharIn, PipedKeysAreTakenAsTypedAndFlushKeepsThem) {
    piped_stdin in("y\x1b[6~\r");
    KbdFlushBuffer(0);  // a pipe's keys are answers, never typed ahead
    EXPECT_EQ(next_key(), std::make_pair(int('y'), 0x15));
    EXPECT_EQ(next_key(), std::make_pair(0, 0x51));
    EXPECT_EQ(next_key(), std::make_pair(13, 0x1C));
}

// The write end stays open, so the decision cannot come from the end of input, only from no
// further byte arriving.
TEST(KbdCharIn, LoneEscapeIsTheEscapeKeyAfterAShortWait) {
    piped_stdin in("\x1b");
    EXPECT_EQ(next_key(), std::make_pair(27, 0x01));
    in.send("\x1b[");
    EXPECT_EQ(next_key(), std::make_pair(0, 0x1A));  // Alt-[
}

TEST(KbdCharIn, NoWaitReturnsAnIncompleteKeyRecordWhenNothingIsTyped) {
    piped_stdin in("");
    EXPECT_EQ(next_key(IO_NOWAIT), std::make_pair(-1, -1));
    in.send("q");
    EXPECT_EQ(next_key(IO_NOWAIT), std::make_pair(int('q'), 0x10));
    in.end();
    EXPECT_EQ(next_key(IO_NOWAIT), std::make_pair(-1, -1));  // the end does not stop a poll
}

// The block runs in a child process, so the replaced input does not touch the other tests. The
// first read takes "z"; the second waits on a closed pipe and must exit, unlike a no-wait read.
TEST(KbdCharInDeathTest, EndOfInputWhileWaitingEndsTheProgramWithCode2) {
    vio_reset();
    EXPECT_EXIT(
        {
            piped_stdin in("z");
            in.end();
            next_key();
            next_key();
        },
        ::testing::ExitedWithCode(KBD_END_OF_INPUT_EXIT), "");
}

}  // namespace
