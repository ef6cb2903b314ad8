// Threads (pthreads, at least 256 KiB of stack), priorities, memory, and
// DosExit.
#include "os2/process/process_internal.h"
#include "os2/process/exit_hooks.h"
#include "os2/os2.h"
#include "os2/process/start_internal.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// A new thread receives its id and entry function in a heap record, enters its Linux id in a table
// for the time it runs, and leaves the table when it returns or calls DosExit. DosSetPriority
// looks up other threads there, and g_mutex guards the table. Ending the process is a one-time
// affair: the first thread to get there runs the exit hooks, flushes stdio and leaves by _exit,
// while later callers are held or, from within a hook, exit at once.
constexpr std::size_t MIN_STACK = 256 * 1024;

// Zero means no id yet; thread_main sets it, or current_tid does on first use.
thread_local TID t_tid = 0;
std::atomic<TID> g_next_tid{2};
std::mutex g_mutex;
// Never destroyed: detached threads may still use it while the process ends.
std::map<TID, pid_t>& g_linux_tids = *new std::map<TID, pid_t>;

pid_t linux_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Allocated by DosCreateThread; the new thread frees it, or the creator does when the thread could
// not be started.
struct Start {
    PFNTHREAD fn;
    THREADPARAM param;
    TID tid;
};

void* thread_main(void* arg) {
    Start s = *static_cast<Start*>(arg);
    delete static_cast<Start*>(arg);
    t_tid = s.tid;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_linux_tids[s.tid] = linux_tid();
    }
    // A function that ends its thread through DosExit does not come back here, which is why
    // DosExit erases the table entry too.
    s.fn(s.param);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_linux_tids.erase(s.tid);
    return nullptr;
}

}  // namespace

namespace os2proc {
// OS/2 thread id of the calling thread: 1 for the process's first thread,
// others numbered as they first appear.
TID current_tid() {
    // On Linux the first thread's kernel id equals the process id.
    if (t_tid == 0) t_tid = linux_tid() == ::getpid() ? 1 : g_next_tid.fetch_add(1);
    return t_tid;
}
}  // namespace os2proc

APIRET DosCreateThread(TID* ptid, PFNTHREAD pfn, THREADPARAM param, ULONG flag, ULONG cbStack) {
    (void)flag;
    if (!ptid || !pfn) return ERROR_INVALID_PARAMETER;
    // Larger requests are rounded up to a multiple of 4096: 300000 becomes 303104.
    std::size_t stack = cbStack < MIN_STACK ? MIN_STACK : (cbStack + 4095u) & ~std::size_t{4095};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* s = new Start{pfn, param, g_next_tid.fetch_add(1)};
    // Copied before the start, since the new thread may already have deleted s when pthread_create
    // returns.
    TID tid = s->tid;
    pthread_t th;
    int rc = pthread_create(&th, &attr, thread_main, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        return rc == EAGAIN ? ERROR_MAX_THRDS_REACHED : ERROR_NOT_ENOUGH_MEMORY;
    }
    *ptid = tid;
    return NO_ERROR;
}

APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG PorTid) {
    (void)ulClass;
    if (scope != PRTYS_THREAD || delta == 0) return NO_ERROR;
    pid_t target = 0;
    if (PorTid == 0 || PorTid == os2proc::current_tid()) {
        target = linux_tid();
    } else {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_linux_tids.find(PorTid);
        // A thread that is not in the table, such as one that has ended, counts as success.
        if (it == g_linux_tids.end()) return NO_ERROR;
        target = it->second;
    }
    // Best effort: OS/2 deltas span -31..31; nice spans 19..-20.
    errno = 0;
    // -1 is a valid nice value, so only errno, cleared beforehand, tells an error from a result.
    int now = getpriority(PRIO_PROCESS, static_cast<id_t>(target));
    if (errno) return NO_ERROR;
    // The sign flips because a lower nice value means higher priority: from nice 0, delta 31 gives
    // -7. Deltas of -3 to 3 divide to zero and change nothing.
    int want = now - delta / 4;
    if (want < -20) want = -20;
    if (want > 19) want = 19;
    setpriority(PRIO_PROCESS, static_cast<id_t>(target), want);  // failure ignored
    return NO_ERROR;
}

APIRET DosAllocMem(PVOID* ppb, ULONG cb, ULONG flag) {
    (void)flag;
    if (!ppb) return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    if (cb == 0) return ERROR_INVALID_PARAMETER;
    void* p = std::calloc(1, cb);  // committed memory reads as zeros
    if (!p) return ERROR_NOT_ENOUGH_MEMORY;
    *ppb = p;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    std::free(pb);
    return NO_ERROR;
}

[[noreturn]] void DosExit(ULONG action, ULONG result) {
    // EXIT_THREAD from thread 1 falls through and ends the whole process.
    if (action == EXIT_THREAD && os2proc::current_tid() != 1) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_linux_tids.erase(os2proc::current_tid());
        }
        pthread_exit(nullptr);
    }
    static std::atomic<bool> exiting{false};
    static thread_local bool in_exit = false;
    if (exiting.exchange(true)) {
        if (in_exit) _exit(static_cast<int>(result));  // DosExit from an exit hook
        for (;;) pause();  // another thread is ending the process
    }
    in_exit = true;
    os2_run_exit_hooks();
    // _exit does not flush stdio, so this comes after the hooks to catch what they printed as
    // well.
    std::fflush(nullptr);
    _exit(static_cast<int>(result));
}
