// Work the layer must do on every way out of the process (normal end,
// DosExit from any thread, fatal signals): flush the screen, restore the
// terminal. Parts of the layer register their hook once.
#pragma once

void os2_add_exit_hook(void (*hook)());
// Runs every registered hook once, in reverse order of registration.
void os2_run_exit_hooks();
