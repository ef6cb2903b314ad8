// The backup pipeline's threads: the four work queues and the compress,
// write, timer and archive-bit threads started over one pipeline object
// (pipeline.h), and the end of the run waited for.
#pragma once

#include <cstdint>

namespace backup {

struct pipeline;

// Host threads need more than the 10 KB stacks of the original system: the C
// library and the sanitizers use far more per call.
constexpr std::uint32_t PIPELINE_STACK_SIZE = 256 * 1024;

// Creates the queues (buffer_count free elements, the compress thread's
// spare, two empty queues) and starts the four threads on p, which
// open_pipeline has prepared and which must outlive them.
void start_pipeline(pipeline& p);

// After the walk side has sent the end record: waits until the archive-bit
// thread has taken it, stops the timer, waits until every thread has ended
// (nothing touches p afterwards), takes the elapsed time into the results
// and frees the queues.
void finish_pipeline(pipeline& p);

}  // namespace backup
