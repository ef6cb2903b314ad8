// The two ways a run ends on an error: shown, beeped, logged, exit.
#include "os2/os2.h"
#include "screen/screen_state.h"

#include <atomic>

namespace {

std::atomic<void (*)()> fatal_end_hook{nullptr};

[[noreturn]] void end_run(std::uint32_t return_code, const char* text, ULONG exit_code) {
    if (void (*hook)() = fatal_end_hook.exchange(nullptr)) hook();
    show_message(text);
    DosBeep(400, 250);
    log_line(return_code, text ? text : "");
    log_finish();
    DosExit(EXIT_PROCESS, exit_code);
}

}  // namespace

void set_fatal_end_hook(void (*hook)()) { fatal_end_hook = hook; }

void fatal_error(std::uint32_t return_code, const char* text) { end_run(return_code, text, 2); }

void fatal_abort(const char* text) { end_run(0, text, 3); }
