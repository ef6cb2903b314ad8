// The backup run proper, after the command line has been read: the status
// screen, the pipeline threads, the walk over the include paths, the end
// statistics. Returns the run's exit code (0, 1 or 2); fatal errors end the
// process on their own.
#pragma once

namespace backup {

struct pipeline;

// p: opened with the run's options (open_pipeline), not yet started.
int run_backup(pipeline& p);

}  // namespace backup
