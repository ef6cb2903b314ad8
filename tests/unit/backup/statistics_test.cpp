/*
 * Checks the closing figures of a backup run: which lines appear, in what order and with which
 * numbers. A case pairs a set of counters with its full list of lines; lines_of turns what
 * statistics_lines writes into a comparable vector, so a missing or extra line fails just as a
 * wrong value does. The cases sit around the points where the arithmetic changes: 20000000 bytes
 * of output, where the percentage changes its formula, and the 32-bit limit, where values are
 * clamped. Figures that would need a division by zero have no line.
 */
#include "backup/statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace backup;

namespace {

struct expected_line {
    std::int32_t value;
    std::string suffix;
    bool operator==(const expected_line&) const = default;
};

std::vector<expected_line> lines_of(const backup_counters& c) {
    // Room for the largest possible result; the return value says how many entries were filled,
    // and nothing past them is read.
    statistic_line lines[MAX_STATISTIC_LINES];
    const int n = statistics_lines(c, lines);
    std::vector<expected_line> result;
    for (int i = 0; i < n; ++i) result.push_back({lines[i].value, lines[i].suffix});
    return result;
}

// The counters are given in the order files, bytes input, bytes output, seconds.
struct statistics_case {
    const char* what;
    backup_counters counters;
    std::vector<expected_line> lines;
};

TEST(EndStatistics, FormulasTable) {
    constexpr std::int64_t GiB = 1024LL * 1024 * 1024;
    constexpr std::int32_t MAX32 = 2147483647;
    // Large output: 40000000 / 100 = 400000 and 30000000 / 400000 = 75, so 25% is saved. Small
    // output: 3 bytes in and 2 out give 200 / 3 = 66, hence 34. Just below the limit, 19999999 *
    // 100 = 1999999900 still fits 32 bits.
    const statistics_case cases[] = {
        {"large output: input divided by 100",
         {3, 40000000, 30000000, 100},
         {{3, " files backed up"}, {40000000, " bytes input"}, {30000000, " bytes output"},
          {25, "% compression"}, {100, " seconds"}, {400000, " bytes per second"}}},
        {"small output: output scaled by 100",
         {1, 1000, 250, 0},
         {{1, " files backed up"}, {1000, " bytes input"}, {250, " bytes output"},
          {75, "% compression"}, {0, " seconds"}}},
        {"quotients truncate",
         {1, 3, 2, 2},
         {{1, " files backed up"}, {3, " bytes input"}, {2, " bytes output"},
          {34, "% compression"}, {2, " seconds"}, {1, " bytes per second"}}},
        {"output larger than input",
         {1, 100, 150, 1},
         {{1, " files backed up"}, {100, " bytes input"}, {150, " bytes output"},
          {-50, "% compression"}, {1, " seconds"}, {100, " bytes per second"}}},
        {"no input: no percentage",
         {0, 0, 12, 5},
         {{0, " files backed up"}, {0, " bytes input"}, {12, " bytes output"}, {5, " seconds"},
          {0, " bytes per second"}}},
        {"input / 100 is 0 with large output: no percentage",
         {1, 99, 20000000, 0},
         {{1, " files backed up"}, {99, " bytes input"}, {20000000, " bytes output"}, {0, " seconds"}}},
        {"just below the limit uses the scaled form without overflow",
         {1, 21474836, 19999999, 0},
         {{1, " files backed up"}, {21474836, " bytes input"}, {19999999, " bytes output"},
          {7, "% compression"}, {0, " seconds"}}},
        {"at the limit uses the divided form",
         {1, 20000000, 20000000, 0},
         {{1, " files backed up"}, {20000000, " bytes input"}, {20000000, " bytes output"},
          {0, "% compression"}, {0, " seconds"}}},
        {"counters beyond 32 bits are shown clamped, the rates stay right",
         {2, 5 * GiB, 4 * GiB, 10},
         {{2, " files backed up"}, {MAX32, " bytes input"}, {MAX32, " bytes output"},
          {20, "% compression"}, {10, " seconds"}, {536870912, " bytes per second"}}},
        {"a rate beyond 32 bits is clamped",
         {1, 8 * GiB, 8 * GiB, 1},
         {{1, " files backed up"}, {MAX32, " bytes input"}, {MAX32, " bytes output"},
          {0, "% compression"}, {1, " seconds"}, {MAX32, " bytes per second"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.counters), c.lines) << c.what;
}

}  // namespace
