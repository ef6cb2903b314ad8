/*
 * Turns the final counters into a fixed local array and shows just the entries filled, in order.
 */
#include "backup/statistics.h"
#include "screen/screen.h"

namespace backup {

void show_end_statistics(const backup_counters& counters) {
    statistic_line lines[MAX_STATISTIC_LINES];
    const int n = statistics_lines(counters, lines);
    for (int i = 0; i < n; ++i) show_statistic(lines[i].value, lines[i].suffix);
}

}  // namespace backup
