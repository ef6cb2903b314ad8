// The statistics shown at the end of a backup run.
#pragma once

#include <cstdint>

namespace backup {

// Run-wide results. The byte counters are 64-bit so that files of 4 GiB and
// more cannot wrap them; they are shown clamped to the 32-bit signed range.
struct backup_counters {
    std::int64_t files_backed_up = 0;
    std::int64_t bytes_input = 0;
    std::int64_t bytes_output = 0;
    std::int64_t elapsed_seconds = 0;
};

struct statistic_line {
    std::int32_t value;
    const char* suffix;
};

constexpr int MAX_STATISTIC_LINES = 6;

// The lines to show, in order; returns how many (4 to 6). Pure.
//   files " files backed up", bytes " bytes input", " bytes output",
//   "% compression" unless no input (or the large-output form would divide
//   by zero), " seconds", " bytes per second" unless 0 seconds.
int statistics_lines(const backup_counters& counters, statistic_line* lines);

// Shows the lines with show_statistic.
void show_end_statistics(const backup_counters& counters);

}  // namespace backup
