// The restore program's run: command line, screen, buffers, the restore
// steps until the end of the set, statistics and exit code.
#pragma once

namespace restore {

int restore_main(int argc, char** argv);

// Exit code of a finished run: 4 when nothing was selected and no other
// code was set.
int final_exit_code(int exit_code, bool name_matched);

}  // namespace restore
