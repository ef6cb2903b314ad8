// Mutex semaphores (recursive, owned by a thread) and event semaphores
// (post count, manual reset).
#include "os2/process/process_internal.h"
#include "os2/os2.h"

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <mutex>

namespace {

// The lock itself is a host mutex: a request that finds it free costs one
// atomic operation, and a release wakes a waiter only when there is one.
// owner and count are written by the owning thread only; owner is read by
// any (a thread finds itself there only when it holds the lock).
struct MutexSem {
    std::timed_mutex lock;
    std::atomic<TID> owner{0};
    ULONG count = 0;
};

struct EventSem {
    std::mutex m;
    std::condition_variable cv;
    bool posted = false;
    ULONG count = 0;
};

// Handles index a table that only grows: a semaphore is found without a
// lock (queues take and release theirs several times for every element).
// Objects are never freed (threads may still use them while the process
// ends, or while another closes them); a closed handle is marked so.
constexpr ULONG CHUNK = 256;
constexpr ULONG CHUNKS = 256;  // handles 1 to 65535

template <typename T>
struct Slot {
    std::atomic<T*> object{nullptr};
    std::atomic<bool> closed{false};
};

template <typename T>
struct Table {
    std::atomic<Slot<T>*> chunks[CHUNKS] = {};
};

std::mutex g_mutex;  // creating and closing
Table<MutexSem>& g_mutexes = *new Table<MutexSem>;
Table<EventSem>& g_events = *new Table<EventSem>;
ULONG g_next = 1;

template <typename T>
Slot<T>* slot(Table<T>& table, ULONG h) {
    if (h == 0 || h >= CHUNK * CHUNKS) return nullptr;
    Slot<T>* chunk = table.chunks[h / CHUNK].load(std::memory_order_acquire);
    return chunk ? &chunk[h % CHUNK] : nullptr;
}

template <typename T>
T* find(Table<T>& table, ULONG h) {
    Slot<T>* s = slot(table, h);
    if (!s || s->closed.load(std::memory_order_acquire)) return nullptr;
    return s->object.load(std::memory_order_acquire);
}

// 0 when every handle has been used.
template <typename T>
ULONG add(Table<T>& table, T* object) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_next >= CHUNK * CHUNKS) {
        delete object;
        return 0;
    }
    ULONG h = g_next++;
    auto& chunk = table.chunks[h / CHUNK];
    if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Slot<T>[CHUNK], std::memory_order_release);
    slot(table, h)->object.store(object, std::memory_order_release);
    return h;
}

// Waits on cv until pred holds or the OS/2 timeout passes.
template <typename Pred>
bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, ULONG timeout, Pred pred) {
    if (timeout == SEM_INDEFINITE_WAIT) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeout), pred);
}

}  // namespace

APIRET DosCreateMutexSem(PCSZ, HMTX* phmtx, ULONG, BOOL32 fState) {
    if (!phmtx) return ERROR_INVALID_PARAMETER;
    auto* s = new MutexSem;
    if (fState) {
        s->lock.lock();
        s->owner.store(os2proc::current_tid(), std::memory_order_relaxed);
        s->count = 1;
    }
    *phmtx = add(g_mutexes, s);
    return *phmtx ? NO_ERROR : ERROR_TOO_MANY_SEMAPHORES;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
    auto s = find(g_mutexes, hmtx);
    if (!s) return ERROR_INVALID_HANDLE;
    const TID me = os2proc::current_tid();
    if (s->owner.load(std::memory_order_relaxed) == me) {
        ++s->count;
        return NO_ERROR;
    }
    if (ulTimeout == SEM_INDEFINITE_WAIT)
        s->lock.lock();
    else if (!s->lock.try_lock_for(std::chrono::milliseconds(ulTimeout)))
        return ERROR_TIMEOUT;
    s->owner.store(me, std::memory_order_relaxed);
    s->count = 1;
    return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
    auto s = find(g_mutexes, hmtx);
    if (!s) return ERROR_INVALID_HANDLE;
    if (s->owner.load(std::memory_order_relaxed) != os2proc::current_tid()) return ERROR_NOT_OWNER;
    if (--s->count == 0) {
        s->owner.store(0, std::memory_order_relaxed);
        s->lock.unlock();
    }
    return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
    std::lock_guard<std::mutex> lock(g_mutex);
    MutexSem* s = find(g_mutexes, hmtx);
    if (!s) return ERROR_INVALID_HANDLE;
    // Held, by this thread or another, is busy.
    if (s->owner.load(std::memory_order_relaxed) == os2proc::current_tid() || !s->lock.try_lock())
        return ERROR_SEM_BUSY;
    s->lock.unlock();
    slot(g_mutexes, hmtx)->closed.store(true, std::memory_order_release);
    return NO_ERROR;
}

APIRET DosCreateEventSem(PCSZ, HEV* phev, ULONG, BOOL32 fState) {
    if (!phev) return ERROR_INVALID_PARAMETER;
    auto* s = new EventSem;
    if (fState) {
        s->posted = true;
        s->count = 1;
    }
    *phev = add(g_events, s);
    return *phev ? NO_ERROR : ERROR_TOO_MANY_SEMAPHORES;
}

APIRET DosPostEventSem(HEV hev) {
    auto s = find(g_events, hev);
    if (!s) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> lock(s->m);
        ++s->count;
        if (s->posted) return ERROR_ALREADY_POSTED;
        s->posted = true;
    }
    // Woken after the unlock, a waiter finds the mutex free instead of
    // blocking on it at once (events are never freed, see above).
    s->cv.notify_all();
    return NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, ULONG* pulPostCt) {
    auto s = find(g_events, hev);
    if (!s) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(s->m);
    if (pulPostCt) *pulPostCt = s->count;
    if (!s->posted) return ERROR_ALREADY_RESET;
    s->posted = false;
    s->count = 0;
    return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
    auto s = find(g_events, hev);
    if (!s) return ERROR_INVALID_HANDLE;
    std::unique_lock<std::mutex> lock(s->m);
    if (!wait_for(s->cv, lock, ulTimeout, [&] { return s->posted; })) return ERROR_TIMEOUT;
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!find(g_events, hev)) return ERROR_INVALID_HANDLE;
    slot(g_events, hev)->closed.store(true, std::memory_order_release);
    return NO_ERROR;
}
