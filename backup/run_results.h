// Run-wide results of a backup: the exit code and the counters of the end
// statistics. The byte and file counters are 64-bit so that a run of more
// than 4 GiB counts true; the screen and the statistics show them clamped.
#pragma once

#include <atomic>
#include <cstdint>

namespace backup {

struct run_results {
    int exit_code = 0;                    // main thread (walk side)
    std::uint64_t files_backed_up = 0;    // main thread
    std::uint64_t bytes_input = 0;        // main thread
    std::uint64_t hidden_passed_over = 0; // main thread: hidden and system files left out without /H
    std::atomic<std::uint64_t> bytes_output{0};  // write thread
    std::uint32_t elapsed_seconds = 0;    // copied from the timer once its thread has ended
    // Catalog lines lost (write thread, before the pipeline is done): the
    // text and return code to show at the end; null when none were.
    std::atomic<const char*> catalog_loss{nullptr};
    std::atomic<std::uint32_t> catalog_error{0};
};

// Raises the exit code to at least code; it is never lowered.
void raise_exit_code(run_results& results, int code);

// Counters as the 32-bit fields of the screen and the statistics show them.
std::uint32_t clamp_u32(std::uint64_t value);
std::int32_t clamp_i32(std::uint64_t value);
std::int64_t clamp_i64(std::uint64_t value);

}  // namespace backup
