// The archive-bit thread: clears the archive attribute of each file once the
// write thread has taken all of it, that is when the first element of the
// next entry (or the end record) comes back from the write thread.
#pragma once

#include <cstdint>
#include <string>

#include "os2/os2.h"

namespace backup {

struct file_notes;
struct pipeline;

struct archive_bit_state {
    bool mark_archived = true;  // off in test mode (/T)
    std::string pending_name;   // the last entry whose first element came back
    bool pending = false;       // its archive attribute is still to be cleared
};

// Handles one element taken from the complete queue, with the notes the walk
// side made of the files. Returns false for the end record (the thread then
// ends), true otherwise; the caller gives the element back to the free
// queue.
bool archive_bit_step(archive_bit_state& state, file_notes& notes, const std::uint8_t* element);

// Clears the archive attribute (32) of one file; failures are ignored.
void clear_archive_bit(const char* path);

void archive_bit_thread(pipeline& p);

}  // namespace backup
