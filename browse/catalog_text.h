// zarnview /T [patterns]: the catalog ZARNSAV.DIR as text for scripts, one
// entry a line with the stamp of its set, the entries the patterns select
// (all without patterns), names whole. The interactive browser is not used.
#pragma once

namespace browse {

// Whether the arguments ask for the text form: the first one is /T or -T.
bool wants_catalog_text(int argc, char** argv);

// Prints the catalog; patterns are argv[first..argc). Returns the exit
// code: 0, or 1 when the catalog cannot be opened or read.
int print_catalog_text(int argc, char** argv, int first);

}  // namespace browse
