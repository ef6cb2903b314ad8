// Private: process start and end of the layer.
#pragma once

// Has os2_run_exit_hooks been called (the process is ending)?
bool os2_exit_hooks_ran();
// SIGTERM and SIGHUP run the exit hooks and end the process with 128 + sig.
void os2_install_exit_signals();
