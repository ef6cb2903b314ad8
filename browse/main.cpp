// zarnview host entry.
#include "browse/browse.h"
#include "os2/os2.h"

int main(int argc, char** argv) { return os2_run(argc, argv, browse::browse_main); }
