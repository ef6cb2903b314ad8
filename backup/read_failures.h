// What the walk side learnt about an entry's file that the archive-bit
// thread needs: that it could not be read to the end (its archive
// attribute stays set, so that the next incremental backup takes it
// again), or that its archive attribute was clear already when it was
// opened (nothing to clear; a bit set since then marks a later change,
// which must keep it).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace backup {

constexpr unsigned NOTE_READ_FAILED = 1;
constexpr unsigned NOTE_ARCHIVE_CLEAR = 2;

// Written by the walk side, taken by the archive-bit thread.
struct file_notes {
    std::mutex lock;
    std::unordered_map<std::string, unsigned> by_path;  // NOTE_ bits
};

void note_read_failure(file_notes& notes, const std::string& path);
void note_archive_bit_clear(file_notes& notes, const std::string& path);
// The notes (NOTE_ bits) made for path since the last take, forgotten.
unsigned take_file_notes(file_notes& notes, const std::string& path);

}  // namespace backup
