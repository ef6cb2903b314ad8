/*
 * Keeps two clocks on the screen, run time and time spent waiting for the user; the loop opens a
 * wait and the tick closes it.
 */
#include "backup/timer_thread.h"

#include "backup/pipeline.h"
#include "screen/screen.h"

namespace backup {

void timer_tick(timer_state& timer, std::time_t now, bool still_waiting) {
    timer.elapsed_seconds = static_cast<std::uint32_t>(now - timer.run_start);
    show_elapsed(timer.elapsed_seconds);
    if (timer.wait_start != 0) {
        // Earlier waits plus the current one: 12 seconds kept and 5 running show 17, the new base
        // once the wait ends.
        auto shown = static_cast<std::uint32_t>(timer.user_seconds + (now - timer.wait_start));
        if (!still_waiting) {
            timer.user_seconds = shown;
            timer.wait_start = 0;
        }
        show_user_time(shown);
    }
}

void timer_thread(pipeline& p) {
    timer_state& timer = p.timer;
    timer.run_start = std::time(nullptr);
    while (!timer.stop_requested.load()) {
        if (user_waiting() && timer.wait_start == 0) timer.wait_start = std::time(nullptr);
        DosWaitEventSem(timer.stop_posted, 500);  // a sleep that a stop cuts short
        timer_tick(timer, std::time(nullptr), user_waiting());
    }
}

void stop_timer(timer_state& timer) {
    // Set before the post, so that the woken thread finds it and leaves the loop.
    timer.stop_requested.store(true);
    DosPostEventSem(timer.stop_posted);
}

}  // namespace backup
