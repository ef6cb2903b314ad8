/*
 * Starts the program by handing backup_main to os2_run with the arguments.
 */
#include "backup/backup_main.h"
#include "os2/os2.h"

int main(int argc, char** argv) { return os2_run(argc, argv, backup::backup_main); }
