#include "backup/queue.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "screen/screen.h"

namespace backup {

// Each element is a small record of its own plus a data area. The data area
// is preceded by a prefix that holds the record's address, so that the
// address handed between threads (the data area's) leads back to it.
struct queue_element {
    queue_element* next = nullptr;
    queue_element* made_next = nullptr;  // the table's list of every element it made
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
};

namespace {

constexpr std::size_t PREFIX = 16;  // keeps the data area 16-byte aligned

queue_element* element_of(const std::uint8_t* data) {
    queue_element* e = nullptr;
    std::memcpy(&e, data - PREFIX, sizeof e);
    return e;
}

queue_element* make_element(std::uint32_t size) {
    auto* e = new (std::nothrow) queue_element;
    if (e == nullptr) return nullptr;
    auto* block = new (std::nothrow) std::uint8_t[PREFIX + size];
    if (block == nullptr) {
        delete e;
        return nullptr;
    }
    std::memset(block, 0, PREFIX + size);
    std::memcpy(block, &e, sizeof e);
    e->size = size;
    e->data = block + PREFIX;
    return e;
}

// Appends to the ring; the caller holds the mutex (or no other thread exists).
void link_tail(queue_table& table, int index, work_queue& q, queue_element* e) {
    if (q.tail == nullptr) {
        e->next = e;
    } else {
        e->next = q.tail->next;
        q.tail->next = e;
    }
    q.tail = e;
    ++q.count;
    if (table.observe_fill != nullptr) table.observe_fill(index, q.count);
}

work_queue* slot(queue_table& table, int index) {
    if (index < 0 || index >= QUEUE_SLOTS) return nullptr;
    return table.slots[index];
}

}  // namespace

const char* queue_name(int index) {
    static const char* const names[QUEUE_SLOTS] = {"buffer", "compress", "floppy", "complete"};
    return index >= 0 && index < QUEUE_SLOTS ? names[index] : "unknown";
}

std::uint32_t element_data_size(const std::uint8_t* data) { return element_of(data)->size; }

std::int32_t queue_wake_batch(int circulation) {
    const int batch = (circulation / 4 - 2) / 4 + 1;
    return batch < 1 ? 1 : batch > QUEUE_WAKE_BATCH ? QUEUE_WAKE_BATCH : batch;
}

queue_status queue_create_in(queue_table& table, int count, std::uint32_t element_size, int* index) {
    int free_slot = -1;
    for (int i = 0; i < QUEUE_SLOTS && free_slot < 0; ++i)
        if (table.slots[i] == nullptr) free_slot = i;
    if (free_slot < 0) return queue_status::too_many_queues;

    auto* q = new (std::nothrow) work_queue;
    if (q == nullptr) return queue_status::no_memory;
    q->element_size = element_size;
    table.slots[free_slot] = q;
    for (int i = 0; i < count; ++i) {
        queue_element* e = make_element(element_size);
        if (e == nullptr) break;  // the queue keeps what was made so far
        e->made_next = table.made;
        table.made = e;
        link_tail(table, free_slot, *q, e);
    }
    DosCreateMutexSem(nullptr, &q->mutex, 0, 0);
    DosCreateEventSem(nullptr, &q->not_empty, 0, 0);
    *index = free_slot;
    return queue_status::ok;
}

queue_status queue_put_in(queue_table& table, int index, std::uint8_t* data) {
    work_queue* q = slot(table, index);
    if (q == nullptr) return queue_status::invalid_queue;
    if (data == nullptr) return queue_status::bad_element;
    queue_element* e = element_of(data);
    if (e->size != q->element_size) return queue_status::bad_element;

    DosRequestMutexSem(q->mutex, SEM_INDEFINITE_WAIT);
    link_tail(table, index, *q, e);
    const bool wake = q->count >= q->wake_at;
    DosReleaseMutexSem(q->mutex);
    if (wake) DosPostEventSem(q->not_empty);
    return queue_status::ok;
}

queue_status queue_get_in(queue_table& table, int index, std::uint8_t** data) {
    work_queue* q = slot(table, index);
    if (q == nullptr) return queue_status::invalid_queue;

    DosRequestMutexSem(q->mutex, SEM_INDEFINITE_WAIT);
    ULONG timeout = QUEUE_WAKE_WAIT_MS;
    while (q->tail == nullptr) {
        // A put that emptied queue was taken before its post arrived can leave
        // the event posted with nothing in the queue; resetting it here, under
        // the mutex, keeps the wait a real wait instead of a spin. The first
        // wait asks for a batch and is bounded; after it any single put posts,
        // so no wake-up is lost.
        ULONG posts = 0;
        DosResetEventSem(q->not_empty, &posts);
        q->wake_at = timeout == SEM_INDEFINITE_WAIT ? 1 : table.wake_batch;
        DosReleaseMutexSem(q->mutex);
        DosWaitEventSem(q->not_empty, timeout);
        DosRequestMutexSem(q->mutex, SEM_INDEFINITE_WAIT);
        timeout = SEM_INDEFINITE_WAIT;
    }
    q->wake_at = 1;
    queue_element* head = q->tail->next;
    if (head == q->tail) {
        q->tail = nullptr;
        ULONG posts = 0;
        DosResetEventSem(q->not_empty, &posts);
    } else {
        q->tail->next = head->next;
    }
    head->next = nullptr;
    --q->count;
    if (table.observe_fill != nullptr) table.observe_fill(index, q->count);
    DosReleaseMutexSem(q->mutex);
    *data = head->data;
    return queue_status::ok;
}

int queue_count_in(queue_table& table, int index) {
    work_queue* q = slot(table, index);
    if (q == nullptr) return -1;
    DosRequestMutexSem(q->mutex, SEM_INDEFINITE_WAIT);
    int n = q->count;
    DosReleaseMutexSem(q->mutex);
    return n;
}

void queue_table_release(queue_table& table) {
    for (auto*& q : table.slots) {
        if (q == nullptr) continue;
        DosCloseMutexSem(q->mutex);
        DosCloseEventSem(q->not_empty);
        delete q;
        q = nullptr;
    }
    while (table.made != nullptr) {
        queue_element* e = table.made;
        table.made = e->made_next;
        delete[] (e->data - PREFIX);
        delete e;
    }
}

// ---- failures end the run

int queue_create(queue_table& table, int count, std::uint32_t element_size) {
    int index = -1;
    switch (queue_create_in(table, count, element_size, &index)) {
        case queue_status::ok: return index;
        case queue_status::too_many_queues: fatal_error(0, "Too many queues");
        default: fatal_error(ERROR_NOT_ENOUGH_MEMORY, "Error allocating queue");
    }
}

void queue_put(queue_table& table, int index, std::uint8_t* data) {
    switch (queue_put_in(table, index, data)) {
        case queue_status::ok: return;
        case queue_status::invalid_queue: fatal_error(0, "Error writing invalid queue");
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "Error writing %s queue", queue_name(index));
            fatal_error(0, text);
        }
    }
}

std::uint8_t* queue_get(queue_table& table, int index) {
    std::uint8_t* data = nullptr;
    if (queue_get_in(table, index, &data) != queue_status::ok)
        fatal_error(0, "Error reading invalid queue");
    return data;
}

}  // namespace backup
