// The timer thread: shows the elapsed time of the run and the time spent
// waiting for the user, every half second, until stop_timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "os2/os2.h"

namespace backup {

struct timer_state {
    std::atomic<bool> stop_requested{false};
    // Created by open_pipeline; posted by stop_timer so that the half-second
    // sleep ends at once instead of holding the end of every run back by up
    // to half a second.
    HEV stop_posted = 0;
    std::time_t run_start = 0;
    std::time_t wait_start = 0;  // 0 while no wait is being counted
    std::uint32_t user_seconds = 0;
    // Written by the timer thread only; read once the thread has ended.
    std::uint32_t elapsed_seconds = 0;
};

// One tick of the loop, after its sleep: 'now' and whether the user is still
// being waited for. Updates the counters and the screen. Separate from the
// thread for tests.
void timer_tick(timer_state& timer, std::time_t now, bool still_waiting);

struct pipeline;
void timer_thread(pipeline& p);
// Sets stop_requested and cuts the thread's sleep short; finish_pipeline
// waits for the thread to end.
void stop_timer(timer_state& timer);

}  // namespace backup
