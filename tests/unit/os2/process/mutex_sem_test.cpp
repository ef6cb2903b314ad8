// Mutex semaphores: only the owner releases, a request nests, a held
// semaphore cannot be closed, and another thread gets it only after the
// owner's last release.
#include "os2/os2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs f in another thread and returns what it returned.
template <typename F>
APIRET elsewhere(F f) {
    APIRET rc = 0xFFFF;
    std::thread([&] { rc = f(); }).join();
    return rc;
}

TEST(MutexSem, OnlyTheOwnerReleasesAndTheLastReleaseFreesIt) {
    HMTX m = 0;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, 0), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);  // free: nobody owns it
    ASSERT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
    ASSERT_EQ(DosRequestMutexSem(m, 0), NO_ERROR);  // nested
    // Another thread neither releases nor takes it, nor closes it.
    EXPECT_EQ(elsewhere([&] { return DosReleaseMutexSem(m); }), ERROR_NOT_OWNER);
    EXPECT_EQ(elsewhere([&] { return DosRequestMutexSem(m, 0); }), ERROR_TIMEOUT);
    EXPECT_EQ(elsewhere([&] { return DosCloseMutexSem(m); }), ERROR_SEM_BUSY);
    EXPECT_EQ(DosCloseMutexSem(m), ERROR_SEM_BUSY);  // nor does its owner
    // One release of two: still held.
    ASSERT_EQ(DosReleaseMutexSem(m), NO_ERROR);
    EXPECT_EQ(elsewhere([&] { return DosRequestMutexSem(m, 0); }), ERROR_TIMEOUT);
    ASSERT_EQ(DosReleaseMutexSem(m), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);
    // Free now: another thread takes it and keeps it past its end.
    EXPECT_EQ(elsewhere([&] { return DosRequestMutexSem(m, 0); }), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(m, 0), ERROR_TIMEOUT);
    EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);
}

TEST(MutexSem, CreatedOwnedAndHandedOver) {
    HMTX m = 0;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, 1), NO_ERROR);  // owned by its creator
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        if (DosRequestMutexSem(m, SEM_INDEFINITE_WAIT) == NO_ERROR) {
            got = true;
            DosReleaseMutexSem(m);
        }
    });
    EXPECT_EQ(elsewhere([&] { return DosRequestMutexSem(m, 20); }), ERROR_TIMEOUT);
    EXPECT_FALSE(got.load());
    ASSERT_EQ(DosReleaseMutexSem(m), NO_ERROR);
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(m, 0), ERROR_INVALID_HANDLE);
}

}  // namespace
