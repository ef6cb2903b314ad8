#pragma once

namespace lister {

// The lister's run: banner, command line, catalog, then one block per step
// until the set is listed. Returns the exit code: 0 after a complete
// listing, 1 after the usage text or a fatal message.
int lister_main(int argc, char** argv);

}  // namespace lister
