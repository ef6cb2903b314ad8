// The two ways a run ends on an error: shown, beeped, logged, exit.
#include "os2/os2.h"
#include "screen/screen_state.h"

namespace {

[[noreturn]] void end_run(std::uint32_t return_code, const char* text, ULONG exit_code) {
    show_message(text);
    DosBeep(400, 250);
    log_line(return_code, text ? text : "");
    log_finish();
    DosExit(EXIT_PROCESS, exit_code);
}

}  // namespace

void fatal_error(std::uint32_t return_code, const char* text) { end_run(return_code, text, 2); }

void fatal_abort(const char* text) { end_run(0, text, 3); }
