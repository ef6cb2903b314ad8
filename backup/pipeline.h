// The backup run's one pipeline object: everything the walk side and the
// compress, write, timer and archive-bit threads share while the run goes
// on. The backup's main makes it; the threads are handed it when they start
// (pipeline_threads.h) and keep no state of their own beyond it. Kept apart
// from pipeline_threads.h, which starts the threads, so that the threads
// need not know each other.
#pragma once

#include <atomic>
#include <memory>

#include "backup/archive_bit_thread.h"
#include "backup/queue.h"
#include "backup/read_failures.h"
#include "backup/run_results.h"
#include "backup/timer_thread.h"
#include "backup/write_thread.h"
#include "compress/lzw_encode.h"
#include "os2/os2.h"

namespace backup {

struct backup_options;

struct pipeline {
    // Unchanged from the start of the pipeline to the end of the run.
    const backup_options* options = nullptr;
    queue_table queues;
    run_results results;
    file_notes notes;                              // walk side -> archive-bit thread
    timer_state timer;                             // the timer thread's
    archive_bit_state archive_bit;                 // the archive-bit thread's
    std::unique_ptr<compress_state> compressor;    // the compress thread's
    write_side writer;                             // the write thread's

    HEV done = 0;  // posted when the archive-bit thread has taken the end record
    std::atomic<int> threads_running{0};
    HEV threads_ended = 0;  // posted by the last thread to end
};

// Takes the options and creates the pipeline's events.
void open_pipeline(pipeline& p, const backup_options& options);

void wait_pipeline_done(pipeline& p);
void post_pipeline_done(pipeline& p);

}  // namespace backup
