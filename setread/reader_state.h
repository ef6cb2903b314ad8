// The set reader's state. A program holds a set_reader (so that it needs no
// allocation) but never reads or writes its fields: it uses the functions
// of set_reader.h, which are the reader's whole surface.
#pragma once

#include <cstdint>
#include <vector>

#include "medium/medium.h"
#include "setread/reader_hooks.h"

namespace setread {

struct set_reader {
    reader_settings settings;
    reader_hooks hooks;
    std::uint8_t* block = nullptr;   // READ_BUFFER_SIZE bytes: the block just read
    std::uint8_t* record = nullptr;  // RECORD_BUFFER_SIZE bytes: the record being joined

    char archive_name[16] = "";    // "A:ZARNPACK.001"
    bool go = false;

    // The drive's list of media: which were taken already, and the path of
    // the one just put in (noted once its disk is accepted).
    std::vector<bool> media_used;
    char medium_text[300] = "";
    bool default_taken = false;  // unattended: the first prompt's Return
    char stop_text[128] = "";    // why an unattended run ends
    int tries_not_ready = 0;     // for the disk asked for, the drive not ready

    // The set.
    int expected_disk = 0;
    bool first_disk = true;
    set_stamp expected_set;
    std::uint32_t disk_count = 0;

    // What the last recognition found.
    medium::disk_found found;

    // The disk in use: its archive file, or the locked drive of a raw disk;
    // the block size it is read in (the found disk's, a whole read buffer
    // before any disk was found).
    medium::medium medium;
    std::uint32_t block_size = READ_BUFFER_SIZE;
    std::int64_t bytes_left_on_disk = 0;
    std::uint32_t bytes_read_on_disk = 0;  // up to the end of the block just read
    std::uint32_t total_bytes_read = 0;
    bool last_block = false;  // the block just read had LAST_BLOCK

    // Joining records.
    bool resync_pending = false;
    std::uint32_t record_missing = 0;  // 0: the next byte starts a record
    bool header_split = false;
    std::uint32_t record_fill = 0;
};

}  // namespace setread
