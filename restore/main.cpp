/*
 * Hands the command line to restore_main through os2_run and returns its result.
 */
#include "os2/os2.h"
#include "restore/restore_main.h"

int main(int argc, char** argv) { return os2_run(argc, argv, restore::restore_main); }
