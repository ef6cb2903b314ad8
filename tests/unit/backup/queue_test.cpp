// Work queues: order, blocking, the failure statuses behind the fatal
// messages, and hand-over between threads (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "backup/queue.h"

using namespace backup;

namespace {

// The data-area size for tests in which the size plays no part, and the base for one that needs
// two different sizes.
constexpr std::uint32_t SMALL = 64;

// Where record_fill stores its calls. It is a global because the observer receives just a queue
// and a count, with no context through which a test could pass its own vector.
std::vector<std::pair<int, int>>* fill_calls = nullptr;
void record_fill(int queue, int count) {
    if (fill_calls != nullptr) fill_calls->push_back({queue, count});
}

// A queue table that frees its queues (and the elements in them) at the end
// of the test.
struct owned_table : queue_table {
    // Runs when the table goes out of scope, so threads that use the table must be joined before
    // that. The tests that take elements out put them back into a queue first, so the release
    // reaches them.
    ~owned_table() { queue_table_release(*this); }
};

int create(queue_table& table, int count, std::uint32_t size = SMALL) {
    int index = -1;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. After a failure the index is still -1, which later calls refuse.
    EXPECT_EQ(queue_create_in(table, count, size, &index), queue_status::ok);
    return index;
}

// Waits while the queue is empty, so a test with a single thread must know that an element is
// there. Returns null when the get fails.
std::uint8_t* get(queue_table& table, int index) {
    std::uint8_t* data = nullptr;
    EXPECT_EQ(queue_get_in(table, index, &data), queue_status::ok);
    return data;
}

TEST(Queue, ElementsLeaveInTheOrderTheyEntered) {
    owned_table table;
    const int source = create(table, 5);
    const int target = create(table, 0);
    std::vector<std::uint8_t*> order;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t* e = get(table, source);
        // The number in the element and the pointer kept in order are checked separately: the same
        // element must come out, with its contents intact.
        e[0] = static_cast<std::uint8_t>(i);
        order.push_back(e);
        ASSERT_EQ(queue_put_in(table, target, e), queue_status::ok);
    }
    EXPECT_EQ(queue_count_in(table, source), 0);
    EXPECT_EQ(queue_count_in(table, target), 5);
    for (int i = 0; i < 5; ++i) {
        std::uint8_t* e = get(table, target);
        EXPECT_EQ(e, order[static_cast<std::size_t>(i)]);
        EXPECT_EQ(e[0], i);
        queue_put_in(table, source, e);
    }
}

TEST(Queue, ElementsHaveTheQueuesDataSizeAndAreDistinct) {
    owned_table table;
    const int q = create(table, 3, 8192);
    std::uint8_t* a = get(table, q);
    std::uint8_t* b = get(table, q);
    EXPECT_EQ(element_data_size(a), 8192u);
    EXPECT_NE(a, b);
    std::memset(a, 0xAA, 8192);  // the whole data area is writable
    // b is filled after a, so the last byte of a would no longer be 0xAA if the two data areas
    // overlapped.
    std::memset(b, 0x55, 8192);
    EXPECT_EQ(a[8191], 0xAA);
    queue_put_in(table, q, a);
    queue_put_in(table, q, b);
}

TEST(Queue, FifthQueueIsRefusedAndEmptyQueueHasNoElements) {
    owned_table table;
    // Slots are handed out from 0 upwards, which the other tests rely on when they name a queue by
    // number.
    for (int i = 0; i < QUEUE_SLOTS; ++i) EXPECT_EQ(create(table, 0), i);
    int index = -1;
    EXPECT_EQ(queue_create_in(table, 1, SMALL, &index), queue_status::too_many_queues);
    // The refused creation left the last slot as it was: a valid queue with no elements.
    EXPECT_EQ(queue_count_in(table, 3), 0);
}

TEST(Queue, BadPutsAndGetsAreRefused) {
    owned_table table;
    const int small = create(table, 1, SMALL);
    const int large = create(table, 1, SMALL * 2);
    // The only element of the small queue, now held by the test. The refused puts must leave it
    // with the caller; the put at the end proves that it can still go back.
    std::uint8_t* element = get(table, small);
    std::uint8_t* data = nullptr;
    struct {
        int index;
        std::uint8_t* element;
        queue_status expected;
    } puts[] = {
        {large, element, queue_status::bad_element},   // another data-area size
        {small, nullptr, queue_status::bad_element},   // no element
        {-1, element, queue_status::invalid_queue},
        {4, element, queue_status::invalid_queue},
        {2, element, queue_status::invalid_queue},     // empty slot
    };
    for (const auto& p : puts) EXPECT_EQ(queue_put_in(table, p.index, p.element), p.expected) << p.index;
    EXPECT_EQ(queue_get_in(table, 7, &data), queue_status::invalid_queue);
    // Slot 3 is in range but was never created. The get must return a status at once, since
    // waiting there would hang the test.
    EXPECT_EQ(queue_get_in(table, 3, &data), queue_status::invalid_queue);
    EXPECT_EQ(queue_put_in(table, small, element), queue_status::ok);
}

// Takers waiting one element short of their batch must never hold more
// than a quarter of the pipeline's elements; the default of 120 buffers
// (121 in circulation) gets the whole batch.
TEST(Queue, WakeBatchLeavesThePipelineFlowing) {
    for (int circulation = 1; circulation <= 501; ++circulation) {
        const int batch = queue_wake_batch(circulation);
        ASSERT_GE(batch, 1) << circulation;
        ASSERT_LE(batch, QUEUE_WAKE_BATCH) << circulation;
        if (batch > 1) {
            // The division drops the remainder. With 121 elements the limit is 30, which a batch
            // of 8 just meets: 4 * 7 + 2 = 30. With 9 elements the limit is 2, and a batch of 2
            // would already need 6, so it has to be 1. A batch of 1 never waits for more and is
            // exempt.
            ASSERT_LE(4 * (batch - 1) + 2, circulation / 4) << circulation;
        }
    }
    EXPECT_EQ(queue_wake_batch(9), 1);
    EXPECT_EQ(queue_wake_batch(121), QUEUE_WAKE_BATCH);
}

TEST(Queue, NamesOfTheQueues) {
    // The last two names belong to indexes 4 and -1, one past each end of the table: they must
    // give a text and not read outside it.
    const char* expected[] = {"buffer", "compress", "floppy", "complete", "unknown", "unknown"};
    const int indexes[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(queue_name(indexes[i]), expected[i]);
}

TEST(Queue, CreationReportsEveryElementToTheFillObserver) {
    std::vector<std::pair<int, int>> calls;
    fill_calls = &calls;
    owned_table table;
    table.observe_fill = record_fill;
    // A queue without elements reports nothing, so the 120 calls all come from the second queue.
    create(table, 0);
    create(table, 120, 8192);
    // Cleared before the local vector goes away, so that no later call can write through a
    // dangling pointer.
    fill_calls = nullptr;
    ASSERT_EQ(calls.size(), 120u);
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].first, 1);
        // The count is the number of elements so far, the new one included: it runs from 1 to 120.
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].second, i + 1);
    }
}

TEST(Queue, GetWaitsUntilAnotherThreadPuts) {
    owned_table table;
    const int source = create(table, 1);
    const int empty = create(table, 0);
    // The queue the taker waits on has no elements of its own, so one is borrowed from a second
    // queue of the same size.
    std::uint8_t* element = get(table, source);
    std::atomic<bool> got{false};
    std::uint8_t* received = nullptr;
    std::thread taker([&] {
        received = get(table, empty);
        got = true;
    });
    // Gives the taker time to reach its wait. A slow machine cannot make the check below fail
    // wrongly: before the put there is nothing to get, so at worst the check proves less.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    element[0] = 42;
    ASSERT_EQ(queue_put_in(table, empty, element), queue_status::ok);
    // received is a plain pointer; the join is what makes reading it from this thread well
    // defined.
    taker.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(received, element);
    EXPECT_EQ(received[0], 42);
    queue_put_in(table, source, received);
}

// A single element bounces between two threads through two queues many
// times: a queue of one element emptied and filled again must never lose a
// wake-up, and the contents written by one thread are seen by the other.
TEST(Queue, OneElementPingPongLosesNoWakeUp) {
    owned_table table;
    // The element starts here, so this thread has the first move and the other waits. From then on
    // one of them holds it at a time, and a lost wake-up would leave both waiting for good.
    const int ping = create(table, 1);
    const int pong = create(table, 0);
    constexpr int ROUNDS = 2000;
    std::thread other([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            std::uint8_t* e = get(table, pong);
            e[1] = static_cast<std::uint8_t>(e[0] + 1);
            queue_put_in(table, ping, e);
        }
    });
    for (int i = 0; i < ROUNDS; ++i) {
        std::uint8_t* e = get(table, ping);
        // The first time round the element has not been to the other thread, so there is no answer
        // to check.
        if (i > 0) {
            // e[0] still holds the number of the round before. The cast is needed at the wrap: for
            // 255 the other thread stores 0, while the sum without the cast is 256.
            ASSERT_EQ(e[1], static_cast<std::uint8_t>(e[0] + 1));
        }
        e[0] = static_cast<std::uint8_t>(i);
        queue_put_in(table, pong, e);
    }
    // After the last round the element is still on its way back, so the count is settled only once
    // the other thread has ended.
    other.join();
    EXPECT_EQ(queue_count_in(table, ping), 1);
}

// Many elements through a producer, a relay and a consumer keep their order.
TEST(Queue, ElementsKeepTheirOrderThroughThreeThreads) {
    owned_table table;
    // 3000 numbers travel in 8 elements, so the producer has to wait for elements that the
    // consumer gives back, and the ring works under pressure at both ends.
    const int free_list = create(table, 8);
    const int middle = create(table, 0);
    const int last = create(table, 0);
    constexpr int COUNT = 3000;
    std::thread producer([&] {
        for (int i = 0; i < COUNT; ++i) {
            std::uint8_t* e = get(table, free_list);
            std::memcpy(e, &i, sizeof i);
            queue_put_in(table, middle, e);
        }
    });
    std::thread relay([&] {
        for (int i = 0; i < COUNT; ++i) queue_put_in(table, last, get(table, middle));
    });
    // Counted instead of asserted in the loop: leaving early would stop the return of elements,
    // and the producer and the relay would wait forever.
    int mismatches = 0;
    for (int i = 0; i < COUNT; ++i) {
        std::uint8_t* e = get(table, last);
        int value = -1;
        std::memcpy(&value, e, sizeof value);
        if (value != i) ++mismatches;
        queue_put_in(table, free_list, e);
    }
    producer.join();
    relay.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(queue_count_in(table, free_list), 8);
}

}  // namespace
