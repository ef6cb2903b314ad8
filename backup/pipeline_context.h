// What the pipeline's threads share while the run goes on: the options it
// was started with and the event that ends the run. Kept apart from
// pipeline.h, which starts the threads, so that the threads need not know
// each other.
#pragma once

namespace backup {

struct backup_options;

// Takes the options for the run and creates pipeline_done.
void open_pipeline_context(const backup_options& options);
// The options the pipeline was started with.
const backup_options& pipeline_options();

void wait_pipeline_done();
void post_pipeline_done();

}  // namespace backup
