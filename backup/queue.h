// Work queues: first-in, first-out lists of fixed-size elements that the
// backup threads hand to each other by address. Elements are allocated once
// when a queue is created and only travel from queue to queue afterwards.
//
// Two layers: the table functions (*_in) report failures as a status, so
// that they can be tested; queue_create, queue_put and queue_get end the run
// through fatal_error on any failure. Both work on the queue_table they are
// given: the program's is the pipeline's (pipeline.h).
#pragma once

#include <cstdint>

#include "os2/os2.h"

namespace backup {

constexpr int QUEUE_SLOTS = 4;
constexpr int QUEUE_BUFFER = 0;    // free elements
constexpr int QUEUE_COMPRESS = 1;  // records for the compress thread
constexpr int QUEUE_FLOPPY = 2;    // records for the write thread
constexpr int QUEUE_COMPLETE = 3;  // entry starts for the archive-bit thread

struct queue_element;

// A taker that finds its queue empty lets the givers fill in a few elements
// before it is woken (the table's wake_batch, or whatever came within
// QUEUE_WAKE_WAIT_MS), then goes on waiting for any single element. One
// wake-up per element costs the busy compress thread a system call and the
// other threads a context switch each; a handful per wake-up keeps the
// pipeline's order and hand-over as they are at a fraction of that cost.
constexpr std::int32_t QUEUE_WAKE_BATCH = 8;
constexpr ULONG QUEUE_WAKE_WAIT_MS = 2;

// The batch for a pipeline of `circulation` elements over the four queues.
// Four takers each waiting for one element short of their batch, with the
// compress thread's spare and the element the archive-bit thread keeps,
// hold 4 x (batch - 1) + 2 elements and wake nobody until a wait runs out:
// the batch keeps that to at most a quarter of the elements, so the
// pipeline flows with few elements (no batching below 24) as with many.
std::int32_t queue_wake_batch(int circulation);

struct work_queue {
    HMTX mutex = 0;
    HEV not_empty = 0;
    std::uint32_t element_size = 0;
    std::int32_t count = 0;
    std::int32_t wake_at = 1;       // a put that brings count to this posts not_empty
    queue_element* tail = nullptr;  // the head is tail->next
};

// Called under the queue's mutex after every change of count (the status
// screen's fill percentage in the program).
using queue_fill_observer = void (*)(int queue, int count);

struct queue_table {
    work_queue* slots[QUEUE_SLOTS] = {};
    queue_fill_observer observe_fill = nullptr;
    std::int32_t wake_batch = 1;  // set before any taker waits
    queue_element* made = nullptr;  // every element the table made, wherever it is now
};

enum class queue_status {
    ok,
    too_many_queues,     // "Too many queues"
    no_memory,           // "Error allocating queue"
    invalid_queue,       // "Error writing invalid queue" / "Error reading invalid queue"
    bad_element,         // "Error writing %s queue"
};

// Name of a queue index for messages: "buffer", "compress", "floppy",
// "complete", or "unknown".
const char* queue_name(int index);

// Creates a queue of up to count elements of element_size bytes in the first
// free slot; *index receives the slot. Elements that cannot be allocated are
// silently left out.
queue_status queue_create_in(queue_table& table, int count, std::uint32_t element_size, int* index);
queue_status queue_put_in(queue_table& table, int index, std::uint8_t* data);
// Waits while the queue is empty.
queue_status queue_get_in(queue_table& table, int index, std::uint8_t** data);
// Elements now in the queue (a snapshot; for tests and checks).
int queue_count_in(queue_table& table, int index);
// Frees every queue of the table and every element it made, in a queue or
// not: no thread may hold one any more. The program releases its own once
// every thread of the pipeline has ended.
void queue_table_release(queue_table& table);
// Data-area size of an element handed out by a queue.
std::uint32_t element_data_size(const std::uint8_t* data);

// As the table functions, with failures ending the run through fatal_error.
int queue_create(queue_table& table, int count, std::uint32_t element_size);
void queue_put(queue_table& table, int index, std::uint8_t* data);
std::uint8_t* queue_get(queue_table& table, int index);

}  // namespace backup
