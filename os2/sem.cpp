// Mutex semaphores (recursive, owned by a thread) and event semaphores
// (post count, manual reset).
#include "os2/os2.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace os2thread {
TID current_tid();
}

namespace {

// m guards owner and count; owner 0 means free. Waiters sleep on cv, so m is held only for short
// steps and not for as long as a thread owns the semaphore.
struct MutexSem {
    std::mutex m;
    std::condition_variable cv;
    TID owner = 0;
    ULONG count = 0;
};

// posted stays set until a reset, and count holds the posts since then; m guards both.
struct EventSem {
    std::mutex m;
    std::condition_variable cv;
    bool posted = false;
    ULONG count = 0;
};

// Guards both tables and g_next. DosCloseMutexSem locks a semaphore's m while holding this one, so
// code that holds an m must not take this lock.
std::mutex g_mutex;
// Never destroyed: threads may still use them while the process ends.
std::map<ULONG, std::shared_ptr<MutexSem>>& g_mutexes = *new std::map<ULONG, std::shared_ptr<MutexSem>>;
std::map<ULONG, std::shared_ptr<EventSem>>& g_events = *new std::map<ULONG, std::shared_ptr<EventSem>>;
// Shared by both kinds, so a mutex and an event created one after the other get different numbers.
ULONG g_next = 1;

template <typename T>
std::shared_ptr<T> find(std::map<ULONG, std::shared_ptr<T>>& table, ULONG h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = table.find(h);
    // The caller gets its own reference, so the semaphore outlives a close that happens while it
    // is in use.
    return it == table.end() ? nullptr : it->second;
}

template <typename T>
ULONG add(std::map<ULONG, std::shared_ptr<T>>& table, std::shared_ptr<T> s) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ULONG h = g_next++;
    table[h] = std::move(s);
    return h;
}

// Waits on cv until pred holds or the OS/2 timeout passes.
template <typename Pred>
bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, ULONG timeout, Pred pred) {
    if (timeout == SEM_INDEFINITE_WAIT) {
        cv.wait(lock, pred);
        return true;
    }
    // A timeout of 0 tests pred and returns without a real wait. The predicate also absorbs
    // spurious wakeups.
    return cv.wait_for(lock, std::chrono::milliseconds(timeout), pred);
}

}  // namespace

APIRET DosCreateMutexSem(PCSZ, HMTX* phmtx, ULONG, BOOL32 fState) {
    if (!phmtx) return ERROR_INVALID_PARAMETER;
    auto s = std::make_shared<MutexSem>();
    if (fState) {
        s->owner = os2thread::current_tid();
        s->count = 1;
    }
    *phmtx = add(g_mutexes, std::move(s));
    return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
    auto s = find(g_mutexes, hmtx);
    if (!s) return ERROR_INVALID_HANDLE;
    TID me = os2thread::current_tid();
    std::unique_lock<std::mutex> lock(s->m);
    // Recursive request: the owner only raises the count, and must release as often as it
    // requested.
    if (s->owner == me) {
        ++s->count;
        return NO_ERROR;
    }
    if (!wait_for(s->cv, lock, ulTimeout, [&] { return s->owner == 0; })) return ERROR_TIMEOUT;
    s->owner = me;
    s->count = 1;
    return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
    auto s = find(g_mutexes, hmtx);
    if (!s) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->owner != os2thread::current_tid()) return ERROR_NOT_OWNER;
    // Two requests need two releases; only the second frees the semaphore.
    if (--s->count == 0) {
        s->owner = 0;
        // One waiter is enough, as only one thread can become the owner.
        s->cv.notify_one();
    }
    return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_mutexes.find(hmtx);
    if (it == g_mutexes.end()) return ERROR_INVALID_HANDLE;
    {
        // The inner scope ends this lock before the erase, which may destroy the mutex it holds.
        std::lock_guard<std::mutex> slock(it->second->m);
        if (it->second->owner != 0) return ERROR_SEM_BUSY;
    }
    g_mutexes.erase(it);
    return NO_ERROR;
}

APIRET DosCreateEventSem(PCSZ, HEV* phev, ULONG, BOOL32 fState) {
    if (!phev) return ERROR_INVALID_PARAMETER;
    auto s = std::make_shared<EventSem>();
    if (fState) {
        s->posted = true;
        s->count = 1;
    }
    *phev = add(g_events, std::move(s));
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
    auto s = find(g_events, hev);
    if (!s) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(s->m);
    // Counted even when already posted: three posts after a reset leave 3, though only the first
    // wakes waiters.
    ++s->count;
    if (s->posted) return ERROR_ALREADY_POSTED;
    s->posted = true;
    s->cv.notify_all();
    return NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, ULONG* pulPostCt) {
    auto s = find(g_events, hev);
    if (!s) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(s->m);
    // The count is handed out before it is cleared, and also when the event was not posted.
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
    // Waiting does not consume the post, so later waits return at once until a reset.
    if (!wait_for(s->cv, lock, ulTimeout, [&] { return s->posted; })) return ERROR_TIMEOUT;
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Threads still waiting keep the event alive through their own references, but the handle no
    // longer finds it, so it can't be posted through it.
    if (!g_events.erase(hev)) return ERROR_INVALID_HANDLE;
    return NO_ERROR;
}
