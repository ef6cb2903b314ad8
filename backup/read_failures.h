// Entries whose file could not be read to the end. The reading side notes
// them; the archive-bit thread leaves their archive attribute set, so that
// the next incremental backup takes them again.
#pragma once

#include <string>

namespace backup {

void note_read_failure(const std::string& path);
// True (and forgets it) when path was noted.
bool take_read_failure(const std::string& path);

}  // namespace backup
