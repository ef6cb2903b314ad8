#include "backup/read_failures.h"

#include <mutex>
#include <unordered_map>

namespace backup {

namespace {

std::mutex notes_lock;
std::unordered_map<std::string, unsigned>& notes() {
    static std::unordered_map<std::string, unsigned> by_path;
    return by_path;
}

void add_note(const std::string& path, unsigned note) {
    std::lock_guard<std::mutex> hold(notes_lock);
    notes()[path] |= note;
}

}  // namespace

void note_read_failure(const std::string& path) { add_note(path, NOTE_READ_FAILED); }

void note_archive_bit_clear(const std::string& path) { add_note(path, NOTE_ARCHIVE_CLEAR); }

unsigned take_file_notes(const std::string& path) {
    std::lock_guard<std::mutex> hold(notes_lock);
    auto it = notes().find(path);
    if (it == notes().end()) return 0;
    const unsigned found = it->second;
    notes().erase(it);
    return found;
}

}  // namespace backup
