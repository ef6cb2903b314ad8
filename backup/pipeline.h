// The backup pipeline: four work queues and the compress, write, timer and
// archive-bit threads started.
#pragma once

#include <cstdint>

namespace backup {

struct backup_options;

// Host threads need more than the 10 KB stacks of the original system: the C
// library and the sanitizers use far more per call.
constexpr std::uint32_t PIPELINE_STACK_SIZE = 256 * 1024;

// Creates the queues (buffer_count free elements, the compress thread's
// spare, two empty queues), the pipeline context (pipeline_context.h), and
// the four threads. The options must stay unchanged from here to the end of
// the run.
void start_pipeline(const backup_options& options);

}  // namespace backup
