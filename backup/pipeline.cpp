#include "backup/pipeline.h"

#include "backup/archive_bit_thread.h"
#include "backup/compress_thread.h"
#include "backup/options.h"
#include "backup/pipeline_context.h"
#include "backup/queue.h"
#include "backup/timer_thread.h"
#include "backup/write_thread.h"
#include "common/format.h"
#include "os2/os2.h"
#include "screen/screen.h"

namespace backup {

namespace {

void start_thread(PFNTHREAD body, const char* failure_text) {
    TID tid = 0;
    APIRET rc = DosCreateThread(&tid, body, 0, CREATE_READY, PIPELINE_STACK_SIZE);
    if (rc != NO_ERROR) fatal_error(rc, failure_text);
}

}  // namespace

void start_pipeline(const backup_options& options) {
    set_queue_buffers(options.buffer_count);
    process_queues().wake_batch = queue_wake_batch(options.buffer_count + 1);
    queue_create(options.buffer_count, ELEMENT_SIZE);
    queue_create(1, ELEMENT_SIZE);
    queue_create(0, ELEMENT_SIZE);
    queue_create(0, ELEMENT_SIZE);
    open_pipeline_context(options);
    DosCreateEventSem(nullptr, &process_timer().timer_stopped, 0, 0);
    DosCreateEventSem(nullptr, &process_timer().stop_posted, 0, 0);
    process_archive_bit_state().mark_archived = options.mark_archived;

    start_thread(compress_thread, "Creating compress thread");
    start_thread(write_thread, "Creating write thread");
    start_thread(timer_thread, "Creating timer thread");
    start_thread(archive_bit_thread, "Creating archive bit setting thread");
}

}  // namespace backup
