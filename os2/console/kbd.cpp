// KbdCharIn and KbdFlushBuffer on standard input: a terminal in raw mode or
// a pipe, whose keys are taken as typed.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "os2/kbd.h"
#include "os2/console/kbd_decode.h"
#include "os2/os2.h"
#include "os2/terminal.h"
#include "os2/console/vio.h"

namespace {

// How long the rest of an escape sequence may take before a lone Escape
// counts as the Escape key.
constexpr int ESCAPE_WAIT_MS = 50;

struct keyboard {
    std::mutex mutex;  // one reader at a time; guards pending
    std::string pending;
    std::atomic<void (*)()> end_of_input{nullptr};
};

keyboard& the_keyboard() {
    static keyboard* k = new keyboard;
    return *k;
}

ULONG now_ms() {
    using namespace std::chrono;
    return static_cast<ULONG>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

[[noreturn]] void end_of_input() {
    if (auto handler = the_keyboard().end_of_input.load()) handler();
    const BYTE fill[2] = {' ', 0x07};
    VioScrollUp(0, 0, VIO_ROWS - 1, VIO_COLUMNS - 1, 1, fill, 0);
    VioWrtCharStr(KBD_END_OF_INPUT_TEXT, static_cast<USHORT>(std::strlen(KBD_END_OF_INPUT_TEXT)),
                  VIO_ROWS - 1, 0, 0);
    DosExit(EXIT_PROCESS, KBD_END_OF_INPUT_EXIT);
}

enum class input { data, timeout, end };

// Waits up to timeout_ms (-1: for ever) for bytes on standard input and
// appends them to pending.
input read_input(std::string& pending, int timeout_ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return input::timeout;
        if (r < 0) return input::end;
        break;
    }
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return input::end;
        pending.append(buffer, static_cast<std::size_t>(n));
        return input::data;
    }
}

void fill_key(KBDKEYINFO* info, const kbd_decoded& k) {
    info->chChar = k.ch;
    info->chScan = k.scan;
    info->fbStatus = KBDTRF_FINAL_CHAR_IN;
    info->bNlsShift = 0;
    info->fsState = 0;
    info->time = now_ms();
}

// The first key of pending, if one is complete; at_end reads a cut-short
// sequence as it stands.
bool take_key(std::string& pending, bool at_end, KBDKEYINFO* info) {
    while (!pending.empty()) {
        auto k = kbd_decode(reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size(),
                            at_end);
        if (k.status == kbd_decode_status::need_more) return false;
        pending.erase(0, k.consumed);
        if (k.status == kbd_decode_status::key) {
            fill_key(info, k);
            return true;
        }
    }
    return false;
}

}  // namespace

void kbd_set_end_of_input_handler(void (*handler)()) { the_keyboard().end_of_input = handler; }

APIRET16 KbdCharIn(KBDKEYINFO* pkbci, USHORT fWait, HKBD) {
    if (!pkbci) return ERROR_INVALID_PARAMETER;
    terminal_attach_keyboard();
    auto& k = the_keyboard();
    std::lock_guard lock(k.mutex);
    *pkbci = KBDKEYINFO{};
    bool flushed = false;
    for (;;) {
        if (take_key(k.pending, false, pkbci)) return NO_ERROR;
        const bool partial = !k.pending.empty();
        if (!partial && fWait == IO_WAIT && !flushed) {
            terminal_flush();  // the user sees the screen before being asked
            flushed = true;
        }
        const int timeout = partial ? ESCAPE_WAIT_MS : fWait == IO_NOWAIT ? 0 : -1;
        switch (read_input(k.pending, timeout)) {
            case input::data:
                break;
            case input::timeout:
                if (take_key(k.pending, true, pkbci)) return NO_ERROR;
                if (fWait == IO_NOWAIT && k.pending.empty()) return NO_ERROR;  // no key yet
                break;
            case input::end:
                if (take_key(k.pending, true, pkbci)) return NO_ERROR;
                if (fWait == IO_NOWAIT) return NO_ERROR;
                end_of_input();
        }
    }
}

bool os2_input_at_end() {
    if (isatty(STDIN_FILENO)) return false;
    auto& k = the_keyboard();
    std::lock_guard lock(k.mutex);
    if (!k.pending.empty()) return false;
    // Only what is there now: a pipe whose writer is still to answer is not
    // at its end.
    return read_input(k.pending, 0) == input::end;
}

APIRET16 KbdFlushBuffer(HKBD) {
    terminal_attach_keyboard();
    auto& k = the_keyboard();
    std::lock_guard lock(k.mutex);
    // Keys typed ahead on a terminal are dropped; a pipe's keys were meant
    // as answers and stay.
    if (isatty(STDIN_FILENO)) {
        k.pending.clear();
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
    return NO_ERROR;
}
