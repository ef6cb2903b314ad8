// Private to the process room: the calling thread's OS/2 id.
#pragma once

#include "os2/os2.h"

namespace os2proc {

// The OS/2 thread id of the calling thread (1 for the first thread).
TID current_tid();

}  // namespace os2proc
