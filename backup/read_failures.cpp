/*
 * Keeps a set of note bits for a path under one mutex: the note functions OR their bit into the
 * path's entry, and take_file_notes reads and erases the entry under a single hold of the lock.
 */
#include "backup/read_failures.h"

namespace backup {

namespace {

void add_note(file_notes& notes, const std::string& path, unsigned note) {
    std::lock_guard<std::mutex> hold(notes.lock);
    // A new path starts at 0, so noting 1 and then 2 leaves 3.
    notes.by_path[path] |= note;
}

}  // namespace

void note_read_failure(file_notes& notes, const std::string& path) {
    add_note(notes, path, NOTE_READ_FAILED);
}

void note_archive_bit_clear(file_notes& notes, const std::string& path) {
    add_note(notes, path, NOTE_ARCHIVE_CLEAR);
}

unsigned take_file_notes(file_notes& notes, const std::string& path) {
    std::lock_guard<std::mutex> hold(notes.lock);
    auto it = notes.by_path.find(path);
    if (it == notes.by_path.end()) return 0;
    const unsigned found = it->second;
    notes.by_path.erase(it);
    return found;
}

}  // namespace backup
