// Unnamed new files (O_TMPFILE) opened ahead of need, on a thread of
// their own, for the plain directories of the file system the last ones
// were made on.
#pragma once

#include "os2/fs/fs_internal.h"

namespace os2fs {

// A file made ahead that open_parent_resolved(r, flags, 0666) would
// have made, or -1 when none is ready for it: another drive or file
// system, a directory that gives its files something of its own, or a
// name that no longer leads to the directory it led to (removed, put back,
// or relative to a current directory that moved). The caller then opens
// one itself.
int take_spare_file(const Resolved& r, int flags);
// After an unnamed file was made for r: keep files ready for the next
// ones (those kept for another drive or file system are closed).
void keep_spare_files(const Resolved& r, int flags);

}  // namespace os2fs
