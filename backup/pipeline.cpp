#include "backup/pipeline.h"

#include "backup/archive_bit_thread.h"
#include "backup/compress_thread.h"
#include "backup/options.h"
#include "backup/queue.h"
#include "backup/timer_thread.h"
#include "backup/write_thread.h"
#include "common/format.h"
#include "os2/os2.h"
#include "screen/screen.h"

namespace {

const backup_options* started_options = nullptr;
HEV pipeline_done = 0;

void start_thread(PFNTHREAD body, const char* failure_text) {
    TID tid = 0;
    APIRET rc = DosCreateThread(&tid, body, 0, CREATE_READY, PIPELINE_STACK_SIZE);
    if (rc != NO_ERROR) fatal_error(rc, failure_text);
}

}  // namespace

const backup_options& pipeline_options() { return *started_options; }

void start_pipeline(const backup_options& options) {
    started_options = &options;
    set_queue_buffers(options.buffer_count);
    process_queues().wake_batch = queue_wake_batch(options.buffer_count + 1);
    queue_create(options.buffer_count, ELEMENT_SIZE);
    queue_create(1, ELEMENT_SIZE);
    queue_create(0, ELEMENT_SIZE);
    queue_create(0, ELEMENT_SIZE);
    DosCreateEventSem(nullptr, &pipeline_done, 0, 0);
    DosCreateEventSem(nullptr, &process_timer().timer_stopped, 0, 0);
    DosCreateEventSem(nullptr, &process_timer().stop_posted, 0, 0);
    process_archive_bit_state().mark_archived = options.mark_archived;

    start_thread(compress_thread, "Creating compress thread");
    start_thread(write_thread, "Creating write thread");
    start_thread(timer_thread, "Creating timer thread");
    start_thread(archive_bit_thread, "Creating archive bit setting thread");
}

void wait_pipeline_done() { DosWaitEventSem(pipeline_done, SEM_INDEFINITE_WAIT); }

void post_pipeline_done() { DosPostEventSem(pipeline_done); }
