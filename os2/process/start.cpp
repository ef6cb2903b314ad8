// os2_run: the host main() of every program.
#include "os2/process/process_internal.h"
#include "os2/codepage.h"
#include "os2/os2.h"
#include "os2/process/start_internal.h"

#include <signal.h>

#include <string>
#include <vector>

// Provided by the screen and keyboard half of the layer when it is linked
// in: prepares the terminal (and registers its own exit hook).
__attribute__((weak)) void os2_console_start();

int os2_run(int argc, char** argv, int (*entry)(int argc, char** argv)) {
    os2proc::current_tid();  // the first thread is thread 1
    signal(SIGPIPE, SIG_IGN);
    os2_install_exit_signals();
    static std::vector<std::string> args;
    static std::vector<char*> ptrs;
    args.clear();
    ptrs.clear();
    for (int i = 0; i < argc; ++i) args.push_back(utf8_to_cp437(argv[i] ? argv[i] : ""));
    for (auto& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    if (os2_console_start) os2_console_start();
    int rc = entry(argc, ptrs.data());
    DosExit(EXIT_PROCESS, static_cast<ULONG>(rc));
}
