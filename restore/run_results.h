// Run-wide results of a restore: the exit code, whether any name was
// selected, the error counters, and why the run must stop early.
#pragma once

#include <cstdint>

namespace restore {

struct run_results {
    int exit_code = 0;
    bool name_matched = false;
    std::uint32_t block_errors = 0;
    std::uint32_t crc_errors = 0;
    std::uint32_t verify_errors = 0;
    // Set when the user answered Abort or the password did not match; the
    // run flow ends the program with fatal_abort(abort_text), exit 3.
    const char* abort_text = nullptr;
    // Set for an unrecoverable condition met deep in a step; the run flow
    // ends the program with fatal_error(fatal_code, fatal_text), exit 2.
    const char* fatal_text = nullptr;
    std::uint32_t fatal_code = 0;
};

// A file-level error: the exit code becomes 2 whatever it was.
inline void note_file_error(run_results& results) { results.exit_code = 2; }
// An extended-attribute error: 1, unless a code is already set.
inline void note_ea_error(run_results& results) {
    if (results.exit_code == 0) results.exit_code = 1;
}
inline bool run_stopped(const run_results& results) {
    return results.abort_text != nullptr || results.fatal_text != nullptr;
}

}  // namespace restore
