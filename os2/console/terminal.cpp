#include "os2/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>

#include "os2/codepage.h"
#include "os2/process/exit_hooks.h"
#include "os2/console/terminal_render.h"
#include "os2/console/vio.h"

namespace {

struct terminal_state {
    std::atomic<bool> buffer_only{false};
    std::once_flag hooks_once;
    std::once_flag screen_once;
    std::once_flag keyboard_once;
    std::atomic<bool> screen_attached{false};
    std::atomic<bool> plain_lines{false};
    std::atomic<bool> keyboard_raw{false};
    termios saved{};
    std::mutex plain_mutex;
    std::string plain_buffer;  // plain lines not yet written, under plain_mutex
    std::chrono::steady_clock::time_point plain_written{};
    int signal_pipe[2] = {-1, -1};
    std::atomic<int> signals_seen{0};
};

// Never destroyed: signal handling and exit hooks may use it to the last.
terminal_state& terminal() {
    static terminal_state* t = new terminal_state;
    return *t;
}

void write_fd(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void restore_keyboard() {
    auto& t = terminal();
    if (t.keyboard_raw.exchange(false)) tcsetattr(STDIN_FILENO, TCSAFLUSH, &t.saved);
}

// The handler only wakes the watcher thread, which may take locks and run
// the exit hooks; a second signal while that is stuck restores the
// terminal with async-signal-safe calls alone and ends the process.
extern "C" void on_signal(int sig) {
    auto& t = terminal();
    if (t.signals_seen.fetch_add(1) == 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        if (::write(t.signal_pipe[1], &byte, 1) == 1) return;
    }
    if (t.keyboard_raw) tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
    if (isatty(STDOUT_FILENO)) {
        static const char reset[] = "\x1b[0m\x1b[?25h\r\n";
        write_fd(STDOUT_FILENO, reset, sizeof reset - 1);
    }
    _exit(sig == SIGINT ? 130 : 128 + sig);
}

void signal_watcher() {
    auto& t = terminal();
    unsigned char byte = 0;
    while (::read(t.signal_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    const int sig = byte;
    os2_run_exit_hooks();
    terminal_restore();  // in case another thread's DosExit is running the hooks
    if (sig == SIGINT) _exit(130);  // Ctrl-C: the shell's usual code
    // Other signals end the process as that signal, as the parent expects.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// The crash signals. A crash runs no exit hook, so their handler puts the
// terminal back with async-signal-safe calls alone, then hands the signal
// to whatever handled it before (the default: end the process, dump core).
constexpr int CRASH_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction crash_previous[std::size(CRASH_SIGNALS)];

extern "C" void on_crash(int sig, siginfo_t* info, void*) {
    auto& t = terminal();
    if (t.keyboard_raw) tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
    if (t.screen_attached && !t.plain_lines) {  // the renderer draws on the terminal
        // Colours off, cursor shown, below the screen image.
        static const char reset[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
        write_fd(STDOUT_FILENO, reset, sizeof reset - 1);
    }
    for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i)
        if (CRASH_SIGNALS[i] == sig) sigaction(sig, &crash_previous[i], nullptr);
    // A fault happens again when the handler returns; a signal that was sent
    // (abort, raise, kill) is sent again and stays pending until then.
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void install_crash_handlers() {
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i)
        sigaction(CRASH_SIGNALS[i], &action, &crash_previous[i]);
}

void install_hooks() {
    auto& t = terminal();
    os2_add_exit_hook(terminal_restore);
    if (pipe(t.signal_pipe) != 0) return;
    fcntl(t.signal_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(t.signal_pipe[1], F_SETFD, FD_CLOEXEC);
    std::thread(signal_watcher).detach();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    install_crash_handlers();
}

void enter_raw_mode() {
    auto& t = terminal();
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t.saved) != 0) return;
    termios raw = t.saved;
    // Keys arrive one by one, unechoed, Return as CR. Ctrl-C still raises
    // SIGINT (ISIG), so it ends the program at once; suspend and quit keys
    // are switched off so they cannot leave the terminal raw. Output
    // processing stays on for plain lines written by the programs.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) t.keyboard_raw = true;
}

// Appends a code page 437 text to out as a UTF-8 line, trailing blanks
// removed; nothing when nothing is left, so that blank rows never become
// blank lines. Text characters are copied as they are: this runs once for
// every file a run names.
void append_line(std::string& out, std::string_view cp437) {
    const std::size_t start = out.size();
    std::size_t copied = 0;  // cp437[copied..i) is text still to copy
    for (std::size_t i = 0; i < cp437.size(); ++i) {
        const auto byte = static_cast<unsigned char>(cp437[i]);
        if (byte >= 0x20 && byte < 0x7F) continue;
        out.append(cp437.data() + copied, i - copied);
        out += cp437_glyph_utf8(byte);
        copied = i + 1;
    }
    out.append(cp437.data() + copied, cp437.size() - copied);
    while (out.size() > start && out.back() == ' ') out.pop_back();
    if (out.size() > start) out.push_back('\n');
}

// Plain lines are gathered and written in blocks: a run that names a
// hundred thousand files does not pay a system call for each. What is
// gathered reaches standard output when the block is full, when a line
// comes a while after the last write, before every wait for a key and at
// the end.
constexpr std::size_t PLAIN_BLOCK = 8192;
constexpr auto PLAIN_DELAY = std::chrono::milliseconds(200);

void write_plain_locked(terminal_state& t) {
    write_fd(STDOUT_FILENO, t.plain_buffer.data(), t.plain_buffer.size());
    t.plain_buffer.clear();
    t.plain_written = std::chrono::steady_clock::now();
}

void add_plain_locked(terminal_state& t, std::string_view lines, bool write_now) {
    t.plain_buffer += lines;
    if (write_now || t.plain_buffer.size() >= PLAIN_BLOCK ||
        std::chrono::steady_clock::now() - t.plain_written >= PLAIN_DELAY)
        write_plain_locked(t);
}

}  // namespace

void terminal_use_buffer_only() { terminal().buffer_only = true; }

void os2_console_start() {
    auto& t = terminal();
    if (t.buffer_only) return;
    std::call_once(t.hooks_once, install_hooks);
}

void terminal_attach_keyboard() {
    auto& t = terminal();
    if (t.buffer_only) return;
    std::call_once(t.keyboard_once, [] {
        std::call_once(terminal().hooks_once, install_hooks);
        enter_raw_mode();
    });
}

void terminal_attach_screen() {
    auto& t = terminal();
    if (t.screen_attached.load(std::memory_order_acquire) || t.buffer_only) return;
    std::call_once(t.screen_once, [] {
        auto& t = terminal();
        std::call_once(t.hooks_once, install_hooks);
        terminal_attach_keyboard();
        if (isatty(STDOUT_FILENO)) {
            render_start(STDOUT_FILENO);
        } else {
            vio_set_message_capture(true);
            t.plain_lines = true;
        }
        t.screen_attached.store(true, std::memory_order_release);
    });
}

void terminal_write_plain(const std::string& lines) {
    if (lines.empty()) return;
    auto& t = terminal();
    std::lock_guard lock(t.plain_mutex);
    add_plain_locked(t, lines, false);
}

bool terminal_plain_lines() {
    return terminal().plain_lines.load(std::memory_order_relaxed);
}

void terminal_plain_line(std::string_view cp437) {
    auto& t = terminal();
    if (!t.plain_lines) return;
    // A message line shown before this one goes first.
    const std::string messages = vio_take_message_lines(true);
    std::lock_guard lock(t.plain_mutex);
    t.plain_buffer += messages;
    append_line(t.plain_buffer, cp437);
    add_plain_locked(t, {}, false);
}

void terminal_flush() {
    if (render_active()) render_flush();
    auto& t = terminal();
    if (!t.plain_lines) return;
    const std::string lines = vio_take_message_lines(true);
    std::lock_guard lock(t.plain_mutex);
    add_plain_locked(t, lines, true);
}

void terminal_show_prompt(const char* text) {
    if (!terminal().plain_lines || !text) return;
    terminal_plain_line(text);
    terminal_flush();
}

void terminal_show_line(const char* text) { terminal_show_prompt(text); }

void terminal_restore() {
    render_stop();
    terminal_flush();
    restore_keyboard();
}
