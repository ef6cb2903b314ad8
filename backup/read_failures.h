// What the reading side learnt about an entry's file that the archive-bit
// thread needs: that it could not be read to the end (its archive
// attribute stays set, so that the next incremental backup takes it
// again), or that its archive attribute was clear already when it was
// opened (nothing to clear; a bit set since then marks a later change,
// which must keep it).
#pragma once

#include <string>

namespace backup {

constexpr unsigned NOTE_READ_FAILED = 1;
constexpr unsigned NOTE_ARCHIVE_CLEAR = 2;

void note_read_failure(const std::string& path);
void note_archive_bit_clear(const std::string& path);
// The notes (NOTE_ bits) made for path since the last take, forgotten.
unsigned take_file_notes(const std::string& path);

}  // namespace backup
