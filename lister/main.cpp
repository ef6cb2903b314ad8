/*
 * Hands lister_main to os2_run, whose result becomes the process exit code.
 */
#include "lister/lister_main.h"
#include "os2/os2.h"

int main(int argc, char** argv) { return os2_run(argc, argv, lister::lister_main); }
