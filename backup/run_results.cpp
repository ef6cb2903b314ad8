/*
 * Raises the run's exit code and narrows 64-bit counters for display: values too large for the
 * target type become its maximum instead of wrapping.
 */
#include "backup/run_results.h"

#include <cstdint>
#include <limits>

namespace backup {

// A lower code never replaces a higher one: after 2, raising 1 changes nothing.
void raise_exit_code(run_results& results, int code) {
    if (code > results.exit_code) results.exit_code = code;
}

// 5,000,000,000 gives 4,294,967,295.
std::uint32_t clamp_u32(std::uint64_t value) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value < top ? value : top);
}

std::int32_t clamp_i32(std::uint64_t value) {
    constexpr std::uint64_t top = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < top ? value : top);
}

std::int64_t clamp_i64(std::uint64_t value) {
    constexpr std::uint64_t top = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value < top ? value : top);
}

}  // namespace backup
