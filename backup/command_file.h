// Command files ("@name" on the command line), read through the layer so
// that drive letters in the name resolve like every other name.
#pragma once

#include "backup/options.h"

namespace backup {

// Opens name for reading and hands each line to parse_argument. An empty
// name is a usage error; a file that cannot be opened gives
// command_file_error (the caller ends the run with "Error opening command
// file").
parse_status read_command_file(backup_options& options, const char* name,
                               const option_actions& actions);

}  // namespace backup
