// Threads, semaphores, DosExecPgm, DosExit and the exit hooks.
#include "os2/process/exit_hooks.h"
#include "os2/os2.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Runs one command through CMD.EXE, waits for it to end and returns its exit code. The command's
// output goes to nul, and the way it ended is stored in terminate when the caller passes one.
ULONG run_cmd(const char* command, ULONG* terminate = nullptr) {
    char args[512];
    std::snprintf(args, sizeof args, "/C %s >nul 2>nul", command);
    std::size_t len = std::strlen(args);
    args[len + 1] = 0;  // argument text ends with two zero bytes
    // Starting at 99 keeps a result the call did not fill in from looking like a clean exit with
    // 0.
    RESULTCODES res{99, 99};
    char failed[64];
    EXPECT_EQ(DosExecPgm(failed, sizeof failed, EXEC_SYNC, args, nullptr, &res, "CMD.EXE"), NO_ERROR);
    if (terminate) *terminate = res.codeTerminate;
    return res.codeResult;
}

// A thread function gets one THREADPARAM and no captures, so handles and counters reach it through
// these globals. Each test creates its own semaphore and resets the counters it checks before it
// starts threads.
HEV g_event;
HMTX g_mutex;
std::atomic<int> g_counter{0};
int g_shared = 0;

// The parameter is added after the wait returns, so g_counter tells which waiters got through: 1
// and 10 add up to 11 when both did.
void waiter(THREADPARAM param) {
    DosWaitEventSem(g_event, SEM_INDEFINITE_WAIT);
    g_counter.fetch_add(static_cast<int>(param));
}

// g_shared is a plain int and relies on the mutex; both releases are needed before another thread
// can get in. g_counter goes up once per thread, after its loop, and so counts finished threads.
void adder(THREADPARAM n) {
    for (ULONG i = 0; i < n; ++i) {
        DosRequestMutexSem(g_mutex, SEM_INDEFINITE_WAIT);
        DosRequestMutexSem(g_mutex, SEM_INDEFINITE_WAIT);  // recursive
        ++g_shared;
        DosReleaseMutexSem(g_mutex);
        DosReleaseMutexSem(g_mutex);
    }
    g_counter.fetch_add(1);
}

HEV g_done;
// The post has to come before DosExit, which does not return to this function.
void exits_early(THREADPARAM) {
    DosPostEventSem(g_done);
    DosExit(EXIT_THREAD, 0);
}

// The hooks write one letter each to this descriptor, so the order of the letters is the order of
// the calls.
int g_hook_fd = -1;
void hook_a() { (void)!write(g_hook_fd, "a", 1); }
void hook_b() { (void)!write(g_hook_fd, "b", 1); }

}  // namespace

TEST(Process, ExecCommandProcessor) {
    ULONG terminate = 9;
    EXPECT_EQ(run_cmd("true", &terminate), 0u);
    EXPECT_EQ(terminate, TC_EXIT);
    EXPECT_EQ(run_cmd("exit 3"), 3u);
    EXPECT_EQ(run_cmd("echo noise; exit 0"), 0u);
    EXPECT_EQ(run_cmd("zarn-no-such-format-program-xyz A:"), CMD_PROGRAM_NOT_FOUND);
    // The argument block may also carry the program name first.
    const char block[] = "CMD\0/C exit 5 >nul 2>nul\0";
    RESULTCODES res{};
    // The block's written final \0 and the literal's own ending zero make up the two zero bytes
    // that end the argument text.
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block, nullptr, &res, "CMD.EXE"), NO_ERROR);
    EXPECT_EQ(res.codeResult, 5u);
}

TEST(Process, EventSemaphoreAcrossThreads) {
    ASSERT_EQ(DosCreateEventSem(nullptr, &g_event, 0, 0), NO_ERROR);
    g_counter = 0;
    TID t1, t2;
    ASSERT_EQ(DosCreateThread(&t1, waiter, 1, CREATE_READY, 10240), NO_ERROR);
    ASSERT_EQ(DosCreateThread(&t2, waiter, 10, CREATE_READY, 10240), NO_ERROR);
    EXPECT_NE(t1, t2);
    // Both timeouts show that the event starts unposted, so the zero counter below means the
    // waiters are blocked.
    EXPECT_EQ(DosWaitEventSem(g_event, 50), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitEventSem(g_event, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(g_counter.load(), 0);
    ASSERT_EQ(DosPostEventSem(g_event), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(g_event), ERROR_ALREADY_POSTED);
    // The waiters add to the counter some time after they wake, so it is polled, for about five
    // seconds at most.
    for (int i = 0; i < 500 && g_counter.load() != 11; ++i) DosSleep(10);
    EXPECT_EQ(g_counter.load(), 11);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(g_event, &count), NO_ERROR);
    // The count is 2 because the post refused with ERROR_ALREADY_POSTED is counted as well.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DosResetEventSem(g_event, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DosCloseEventSem(g_event), NO_ERROR);
}

TEST(Process, MutexSemaphoreAcrossThreads) {
    ASSERT_EQ(DosCreateMutexSem(nullptr, &g_mutex, 0, 0), NO_ERROR);
    g_counter = 0;
    g_shared = 0;
    TID t;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(DosCreateThread(&t, adder, 1000, CREATE_READY, 0), NO_ERROR);
    for (int i = 0; i < 1000 && g_counter.load() != 4; ++i) DosSleep(5);
    ASSERT_EQ(g_counter.load(), 4);
    // The total is read under the mutex like every other access to it: 4 threads times 1000 rounds
    // is 4000.
    DosRequestMutexSem(g_mutex, SEM_INDEFINITE_WAIT);
    EXPECT_EQ(g_shared, 4000);
    DosReleaseMutexSem(g_mutex);
    EXPECT_EQ(DosReleaseMutexSem(g_mutex), ERROR_NOT_OWNER);
    EXPECT_EQ(DosCloseMutexSem(g_mutex), NO_ERROR);
}

TEST(Process, MutexTimeoutWhileOwnedElsewhere) {
    HMTX m;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, 1), NO_ERROR);  // owned by this thread
    g_mutex = m;
    ASSERT_EQ(DosCreateEventSem(nullptr, &g_done, 0, 0), NO_ERROR);
    // A lambda without captures converts to a plain thread function; it can still use a static
    // local, and it finds the mutex through g_mutex.
    static std::atomic<APIRET> result{0};
    TID t;
    ASSERT_EQ(DosCreateThread(
                  &t,
                  [](THREADPARAM) {
                      result = DosRequestMutexSem(g_mutex, 30);
                      DosPostEventSem(g_done);
                  },
                  0, CREATE_READY, 0),
              NO_ERROR);
    ASSERT_EQ(DosWaitEventSem(g_done, 5000), NO_ERROR);
    EXPECT_EQ(result.load(), ERROR_TIMEOUT);
    EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
    DosCloseEventSem(g_done);
}

TEST(Process, ExitThreadEndsOnlyThatThread) {
    ASSERT_EQ(DosCreateEventSem(nullptr, &g_done, 0, 0), NO_ERROR);
    TID t;
    ASSERT_EQ(DosCreateThread(&t, exits_early, 0, CREATE_READY, 0), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(g_done, 5000), NO_ERROR);
    DosCloseEventSem(g_done);
}

TEST(Process, ExitProcessRunsHooksInReverse) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // DosExit ends the whole process, so it runs in a forked child and the test looks at what the
    // child leaves behind.
    pid_t pid = fork();
    if (pid == 0) {
        g_hook_fd = fds[1];
        os2_add_exit_hook(hook_a);
        os2_add_exit_hook(hook_b);
        DosExit(EXIT_PROCESS, 7);
    }
    // With the parent's write end closed, the read below cannot block once the child has gone.
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char buf[8] = {};
    ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // hook_a was added first and runs last. A failed read gives n = -1, which becomes an empty
    // string.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "ba");
}

TEST(Process, MemoryDateTimeSleep) {
    PVOID p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 8192, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    EXPECT_EQ(static_cast<char*>(p)[8191], 0);
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
    DATETIME dt{};
    ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
    EXPECT_GE(dt.year, 2020);
    EXPECT_GE(dt.month, 1);
    EXPECT_LE(dt.month, 12);
    EXPECT_EQ(DosSleep(1), NO_ERROR);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -1, 0), NO_ERROR);
    EXPECT_EQ(DosError(FERR_DISABLEHARDERR), NO_ERROR);
}
