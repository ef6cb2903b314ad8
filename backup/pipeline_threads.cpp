#include "backup/pipeline_threads.h"

#include <iterator>

#include "backup/archive_bit_thread.h"
#include "backup/compress_thread.h"
#include "backup/options.h"
#include "backup/pipeline.h"
#include "backup/queue.h"
#include "backup/timer_thread.h"
#include "backup/write_thread.h"
#include "common/format.h"
#include "os2/os2.h"
#include "screen/screen.h"

namespace backup {

namespace {

using thread_body = void (*)(pipeline&);

// DosCreateThread hands its thread one 32-bit number, too small for an
// address on a 64-bit host. The new thread's body and pipeline wait here
// until it has taken them (it posts `taken`); start_thread, on the main
// thread only, fills the box again for the next one.
struct start_box {
    thread_body body = nullptr;
    pipeline* p = nullptr;
    HEV taken = 0;
};
start_box box;

struct pipeline_thread {
    thread_body body;
    const char* failure_text;  // fatal_error's text when it cannot be created
};

constexpr pipeline_thread THREADS[] = {
    {compress_thread, "Creating compress thread"},
    {write_thread, "Creating write thread"},
    {timer_thread, "Creating timer thread"},
    {archive_bit_thread, "Creating archive bit setting thread"},
};

void thread_start(ULONG) {
    const thread_body body = box.body;
    pipeline& p = *box.p;
    DosPostEventSem(box.taken);
    body(p);
    // The last thread to end tells finish_pipeline that p is free.
    if (p.threads_running.fetch_sub(1) == 1) DosPostEventSem(p.threads_ended);
}

void start_thread(pipeline& p, const pipeline_thread& thread) {
    box.body = thread.body;
    box.p = &p;
    TID tid = 0;
    APIRET rc = DosCreateThread(&tid, thread_start, 0, CREATE_READY, PIPELINE_STACK_SIZE);
    if (rc != NO_ERROR) fatal_error(rc, thread.failure_text);
    DosWaitEventSem(box.taken, SEM_INDEFINITE_WAIT);
    ULONG posts = 0;
    DosResetEventSem(box.taken, &posts);
}

}  // namespace

void start_pipeline(pipeline& p) {
    const int buffer_count = p.options->buffer_count;
    set_queue_buffers(buffer_count);
    p.queues.wake_batch = queue_wake_batch(buffer_count + 1);
    queue_create(p.queues, buffer_count, ELEMENT_SIZE);
    queue_create(p.queues, 1, ELEMENT_SIZE);
    queue_create(p.queues, 0, ELEMENT_SIZE);
    queue_create(p.queues, 0, ELEMENT_SIZE);
    p.archive_bit.mark_archived = p.options->mark_archived;

    if (box.taken == 0) DosCreateEventSem(nullptr, &box.taken, 0, 0);
    p.threads_running.store(static_cast<int>(std::size(THREADS)));
    for (const pipeline_thread& thread : THREADS) start_thread(p, thread);
}

void finish_pipeline(pipeline& p) {
    wait_pipeline_done(p);
    stop_timer(p.timer);
    DosWaitEventSem(p.threads_ended, SEM_INDEFINITE_WAIT);
    p.results.elapsed_seconds = p.timer.elapsed_seconds;
    queue_table_release(p.queues);
}

}  // namespace backup
