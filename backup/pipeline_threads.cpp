/*
 * Starts the worker threads over one pipeline and later winds it down. start_pipeline creates the
 * queues before any thread exists; start_thread then hands each thread a heap block that
 * thread_start copies and frees. Each thread counts itself out through threads_running, and
 * finish_pipeline waits for the end record, then for that count to reach zero, before it releases
 * the queues.
 */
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

// What a new thread is handed: its body and the pipeline it works on.
struct thread_start_args {
    thread_body body;
    pipeline* p;
};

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

void thread_start(THREADPARAM param) {
    const thread_start_args args = *reinterpret_cast<thread_start_args*>(param);
    delete reinterpret_cast<thread_start_args*>(param);
    args.body(*args.p);
    // The last thread to end tells finish_pipeline that p is free.
    if (args.p->threads_running.fetch_sub(1) == 1) DosPostEventSem(args.p->threads_ended);
}

void start_thread(pipeline& p, const pipeline_thread& thread) {
    auto* args = new thread_start_args{thread.body, &p};
    TID tid = 0;
    const APIRET rc =
        DosCreateThread(&tid, thread_start, reinterpret_cast<THREADPARAM>(args), CREATE_READY, PIPELINE_STACK_SIZE);
    if (rc != NO_ERROR) {
        delete args;
        fatal_error(rc, thread.failure_text);
    }
}

}  // namespace

void start_pipeline(pipeline& p) {
    const int buffer_count = p.options->buffer_count;
    set_queue_buffers(buffer_count);
    // The extra element is the compress thread's spare: 120 buffers give (121 / 4 - 2) / 4 + 1 =
    // 8.
    p.queues.wake_batch = queue_wake_batch(buffer_count + 1);
    // Each call takes the first free slot, so this order decides which queue gets which QUEUE_
    // index.
    queue_create(p.queues, buffer_count, ELEMENT_SIZE);
    queue_create(p.queues, 1, ELEMENT_SIZE);
    queue_create(p.queues, 0, ELEMENT_SIZE);
    queue_create(p.queues, 0, ELEMENT_SIZE);
    p.archive_bit.mark_archived = p.options->mark_archived;

    // Stored in full before the first start; counting up per thread could let an early finisher
    // reach zero too soon.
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
