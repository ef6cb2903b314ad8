// The run's log file in the current directory. Every line is written as
// one unit under the log's own lock; a failed write ends logging silently.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "os2/os2.h"
#include "common/date_text.h"
#include "screen/screen_state.h"

namespace {

// The mutex guards all the fields, the saved cursor included. The names are the backup's until
// log_install_names picks the program's own.
struct log_file {
    std::mutex mutex;
    bool open = false;
    HFILE handle = 0;
    const char* name = "ZARNSAV.LOG";
    const char* started = "Backup started";
    const char* finished = "Backup finished";
    bool cursor_saved = false;
    VIOCURSORINFO cursor{};
};

log_file& the_log() {
    static log_file* log = new log_file;  // fatal errors may log from any thread to the end
    return *log;
}

// The caller holds the mutex, here and in write_line_locked. Clearing the flag makes later lines
// vanish quietly instead of going to a closed handle.
void close_locked(log_file& log) {
    DosClose(log.handle);
    log.open = false;
    log.handle = 0;
}

// Text "Disk full" with code 5 is written as "Disk full::5", and code 0xFFFFFFFF ends in "::-1".
// Code 0 adds nothing.
void write_line_locked(log_file& log, std::uint32_t return_code, const char* text) {
    if (!log.open) return;
    std::string line = text ? text : "";
    // "::%d": the code's bits read as a signed 32-bit number.
    if (return_code != 0) line += "::" + std::to_string(static_cast<std::int32_t>(return_code));
    line += "\r\n";
    ULONG position = 0;
    ULONG written = 0;
    // Seeking to the end before each write appends to a log kept from earlier runs. A short write
    // counts as a failure too.
    if (DosSetFilePtr(log.handle, 0, FILE_END, &position) != NO_ERROR ||
        DosWrite(log.handle, line.data(), static_cast<ULONG>(line.size()), &written) != NO_ERROR ||
        written != line.size())
        close_locked(log);
}

std::string stamped(const char* text) {
    DATETIME now{};
    DosGetDateTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, " %02d %s %02d %02d:%02d:%02d", now.day,
                  month_name(now.month), now.year, now.hours, now.minutes, now.seconds);
    return std::string(text ? text : "") + stamp;
}

}  // namespace

// Must run before log_start, which opens the file under this name.
void log_install_names() {
    auto& log = the_log();
    std::lock_guard lock(log.mutex);
    const bool backup = is_backup();
    log.name = backup ? "ZARNSAV.LOG" : "ZARNLOAD.LOG";
    log.started = backup ? "Backup started" : "Restore started";
    log.finished = backup ? "Backup finished" : "Restore finished";
}

// A second call neither reopens the log nor writes another start line. If the file cannot be
// opened, the run goes on without a log.
void log_start() {
    auto& log = the_log();
    {
        std::lock_guard lock(log.mutex);
        if (!log.open) {
            ULONG action = 0;
            HFILE handle = 0;
            const APIRET rc = DosOpen(
                log.name, &handle, &action, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL |
                    OPEN_FLAGS_FAIL_ON_ERROR,
                nullptr);
            if (rc == NO_ERROR) {
                log.open = true;
                log.handle = handle;
                // Not log_line: that would lock the mutex already held here and hang.
                write_line_locked(log, 0, stamped(log.started).c_str());
            }
        }
        // Saved once, so a repeated call cannot take the hidden cursor for the original. This
        // happens even when the log did not open.
        if (!log.cursor_saved && VioGetCurType(&log.cursor, 0) == NO_ERROR) {
            log.cursor_saved = true;
            VIOCURSORINFO hidden = log.cursor;
            hidden.attr = 0xFFFF;
            VioSetCurType(&hidden, 0);
        }
    }
}

// A repeated call finds the log closed and the cursor already restored, and does nothing for
// either.
void log_finish() {
    // The end of the run: the rows not yet printed as plain lines go out.
    if (plain_output()) plain_print_pending();
    auto& log = the_log();
    std::lock_guard lock(log.mutex);
    if (log.open) {
        write_line_locked(log, 0, stamped(log.finished).c_str());
        // Checked again because a failed write has already closed the file.
        if (log.open) close_locked(log);
    }
    if (log.cursor_saved) {
        VioSetCurType(&log.cursor, 0);
        log.cursor_saved = false;
    }
}

void log_line(std::uint32_t return_code, const char* text) {
    auto& log = the_log();
    std::lock_guard lock(log.mutex);
    write_line_locked(log, return_code, text);
}

// The time is taken before the lock, so lines from several threads may stand slightly out of time
// order.
void log_stamped(const char* text) {
    const std::string line = stamped(text);
    log_line(0, line.c_str());
}
