#include "backup/run.h"

#include <cstdio>

#include "backup/options.h"
#include "backup/pipeline.h"
#include "backup/pipeline_threads.h"
#include "backup/run_results.h"
#include "backup/statistics.h"
#include "backup/usage.h"
#include "backup/walk_side.h"
#include "common/patterns.h"
#include "screen/screen.h"

namespace backup {

namespace {

// The write thread has logged it; the screen says it last before the
// statistics, and the exit code tells a script.
void report_catalog_loss(run_results& results) {
    const char* loss = results.catalog_loss.load();
    if (loss == nullptr) return;
    char text[96];
    std::snprintf(text, sizeof text, "%.75s:%u", loss, static_cast<unsigned>(results.catalog_error.load()));
    show_message(text);
    raise_exit_code(results, 1);
}

// Hidden and system files left out for want of /H are never left out
// silently: a statistics line (which the log takes too), or a log line.
void report_hidden_passed_over(const run_results& results, bool on_screen) {
    if (results.hidden_passed_over == 0) return;
    const char* suffix = " hidden files not backed up; /H takes them";
    if (on_screen) {
        show_statistic(clamp_i32(results.hidden_passed_over), suffix);
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%llu%s", static_cast<unsigned long long>(results.hidden_passed_over), suffix);
    log_line(0, line);
}

}  // namespace

int run_backup(pipeline& p) {
    const backup_options& options = *p.options;
    char banner[BANNER_SIZE];
    build_banner(banner);
    paint_screen(banner);
    start_pipeline(p);

    run_results& results = p.results;
    walk_state walk;
    walk_init(walk, options, results, p.notes, queue_element_port(p.queues));
    for (const path_entry* e = options.include_list.head.get(); e != nullptr; e = e->next.get()) {
        walk.path_flags = e->flags;
        back_up_path(walk, e->pattern.c_str());
    }
    end_of_input(walk);
    finish_pipeline(p);
    report_catalog_loss(results);

    if (options.show_statistics) {
        backup_counters counters;
        counters.files_backed_up = clamp_i64(results.files_backed_up);
        counters.bytes_input = clamp_i64(results.bytes_input);
        counters.bytes_output = clamp_i64(results.bytes_output.load());
        counters.elapsed_seconds = results.elapsed_seconds;
        show_end_statistics(counters);
    }
    report_hidden_passed_over(results, options.show_statistics);
    return results.exit_code;
}

}  // namespace backup
