#pragma once

namespace backup {

// The backup program: reads its command line, then runs the backup.
// Returns the exit code; usage and fatal errors end the process themselves.
int backup_main(int argc, char** argv);

}  // namespace backup
