#include "backup/statistics.h"

#include <cstdint>
#include <limits>

namespace backup {

namespace {

std::int32_t clamp32(std::int64_t value) {
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    if (value > high) return static_cast<std::int32_t>(high);
    if (value < low) return static_cast<std::int32_t>(low);
    return static_cast<std::int32_t>(value);
}

// Output below this many bytes is scaled by 100 before the division, which
// stays inside 32 bits; at or above it the input is divided by 100 instead.
constexpr std::int64_t SCALE_LIMIT = 20000000;

}  // namespace

int statistics_lines(const backup_counters& counters, statistic_line* lines) {
    int n = 0;
    lines[n++] = {clamp32(counters.files_backed_up), " files backed up"};
    lines[n++] = {clamp32(counters.bytes_input), " bytes input"};
    lines[n++] = {clamp32(counters.bytes_output), " bytes output"};
    const std::int64_t in = counters.bytes_input;
    const std::int64_t out = counters.bytes_output;
    if (in != 0) {
        if (out < SCALE_LIMIT) {
            lines[n++] = {clamp32(100 - (out * 100) / in), "% compression"};
        } else if (in / 100 != 0) {
            lines[n++] = {clamp32(100 - out / (in / 100)), "% compression"};
        }
    }
    lines[n++] = {clamp32(counters.elapsed_seconds), " seconds"};
    if (counters.elapsed_seconds != 0)
        lines[n++] = {clamp32(in / counters.elapsed_seconds), " bytes per second"};
    return n;
}

}  // namespace backup
