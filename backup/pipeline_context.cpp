/*
 * Holds a run's options address and end event in file-level variables; open_pipeline_context must
 * run before the other functions, and the options must stay alive until the run ends.
 */
#include "backup/pipeline_context.h"

#include "os2/os2.h"

namespace backup {

namespace {

const backup_options* started_options = nullptr;
HEV pipeline_done = 0;

}  // namespace

void open_pipeline_context(const backup_options& options) {
    started_options = &options;
    DosCreateEventSem(nullptr, &pipeline_done, 0, 0);
}

const backup_options& pipeline_options() { return *started_options; }

void wait_pipeline_done() { DosWaitEventSem(pipeline_done, SEM_INDEFINITE_WAIT); }

void post_pipeline_done() { DosPostEventSem(pipeline_done); }

}  // namespace backup
