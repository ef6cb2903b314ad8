/*
 * Creates the pipeline's events, all unposted, and wraps waiting for and posting done;
 * open_pipeline must run first, and it keeps only the options' address, so they must outlive the
 * run.
 */
#include "backup/pipeline.h"

#include "screen/screen.h"

namespace backup {

void open_pipeline(pipeline& p, const backup_options& options) {
    p.options = &options;
    p.queues.observe_fill = show_queue_fill;
    DosCreateEventSem(nullptr, &p.done, 0, 0);
    DosCreateEventSem(nullptr, &p.threads_ended, 0, 0);
    DosCreateEventSem(nullptr, &p.timer.stop_posted, 0, 0);
}

void wait_pipeline_done(pipeline& p) { DosWaitEventSem(p.done, SEM_INDEFINITE_WAIT); }

void post_pipeline_done(pipeline& p) { DosPostEventSem(p.done); }

}  // namespace backup
