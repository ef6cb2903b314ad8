// The exit hooks: run once, in reverse order of registration, on every way
// out (DosExit from any thread, SIGTERM, SIGHUP, and the keyboard helper's
// Ctrl-C path). Lock-free, so a signal handler may run them.
#include "os2/process/exit_hooks.h"

#include "os2/process/start_internal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int MAX_HOOKS = 32;
std::atomic<void (*)()> g_hooks[MAX_HOOKS];
std::atomic<int> g_count{0};
std::atomic<bool> g_ran{false};

void on_terminate(int sig) {
    if (g_ran.load()) return;  // the process is already on its way out
    os2_run_exit_hooks();
    _exit(128 + sig);
}

}  // namespace

void os2_add_exit_hook(void (*hook)()) {
    if (!hook) return;
    int i = g_count.load();
    while (i < MAX_HOOKS && !g_count.compare_exchange_weak(i, i + 1)) {
    }
    if (i >= MAX_HOOKS) return;
    g_hooks[i].store(hook);
}

void os2_run_exit_hooks() {
    if (g_ran.exchange(true)) return;
    int n = g_count.load();
    if (n > MAX_HOOKS) n = MAX_HOOKS;
    for (int i = n - 1; i >= 0; --i) {
        void (*hook)() = g_hooks[i].load();
        if (hook) hook();
    }
}

bool os2_exit_hooks_ran() { return g_ran.load(); }

void os2_install_exit_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_terminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}
