// Unnamed new files (O_TMPFILE) opened ahead of need, on a thread of
// their own, in the directory the last one was made in.
#pragma once

#include "os2/fs/fs_internal.h"

namespace os2fs {

// A file made ahead for open_resolved(r, r.parent, flags, 0666), or -1
// when none is ready for that place or its name no longer leads to the
// directory they were made in (removed, put back, or a name relative to a
// current directory that moved): the caller opens one itself.
int take_spare_file(const Resolved& r, int flags);
// After an unnamed file was made there: keep files ready for the next
// ones in the same place (those kept for another place are closed).
void keep_spare_files(const Resolved& r, int flags);

}  // namespace os2fs
