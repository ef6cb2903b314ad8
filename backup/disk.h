// Backup disks: prompting for each disk, deciding what to do with what is
// on it, clearing it when allowed, checking that it has room, running the
// user's format program, and starting it with the set stamp. The medium
// itself, the archive file ZARNPACK.nnn or the tracks of a raw disk, does
// that work behind medium/medium.h; this side never asks which it is.
//
//   disk.cpp            next_disk: the prompt for a disk and its steps
//   identify_disk.cpp   what the disk found means to this run
//   disk_media.cpp      prompts answered without a key (lists of media)
//   format_program.cpp  run_format_program (/W)
#pragma once

#include <cstdint>
#include <vector>

#include "medium/medium.h"
#include "os2/os2.h"

namespace backup {

struct backup_options;
struct block_state;

enum disk_identity {
    DISK_NEW = 0,          // no backup data
    DISK_CLEARED = 1,      // old backup data deleted
    DISK_OLD_SET = 2,      // a disk of another set (or of this one with /C)
    DISK_ACTIVE = 3,       // a disk of the set being written
    DISK_OLD_VERSION = 4,  // a disk written by the older version
};

// Disk numbers above this are not known yet (the /A search).
constexpr int UNKNOWN_DISK_NUMBER = 0xFFFF;

struct disk_state {
    const backup_options* options = nullptr;
    char archive_name[16] = "A:ZARNPACK.001";  // drive letter at 0, digits at 11-13
    int disk_number = 0;
    set_stamp stamp;
    bool go = false;        // /G: one prompt is skipped, then cleared
    bool kill_all = false;  // /K, switched off where the medium may not be cleared
    bool media_started = false;  // the drive's list of media is in use
    bool default_taken = false;  // unattended: the first prompt was answered
    int tries_not_ready = 0;     // for the disk asked for, the drive not ready
    char medium_text[300] = "";  // "Drive A: <path>" of the medium a list put in
    std::vector<std::uint8_t> verify_buffer;  // a block read back (/V), track 0

    medium::medium medium;     // the disk in use
    medium::disk_found found;  // what the last identification found
};

void disk_init(disk_state& disk, const backup_options& options);

// A note with a return code, "%.75s:%d".
void disk_note_with_code(const char* text, std::int32_t code);

// The disk number text: the archive name's last three characters.
const char* disk_text(const disk_state& disk);

// disk.cpp
// Asks for the next disk until one is started; its room in bytes.
std::int32_t next_disk(disk_state& disk, block_state& blocks, const char* suffix);
// Opens the disk in the drive to be written: room, its capacity or free
// space; the first disk of a run fixes the block size.
APIRET open_disk(disk_state& disk, block_state& blocks, std::int32_t& room);
// Finishes the disk in use with stream_bytes on it and closes it.
void close_disk(disk_state& disk, std::uint32_t stream_bytes);
// Closes the disk in use as it stands.
void release_disk(disk_state& disk);
// The prompt for a disk: "Insert disk 001 in drive A: ..." with suffix.
void build_disk_prompt(const disk_state& disk, char* out, std::size_t size, const char* suffix);

// disk_media.cpp: answers a disk prompt without a key where it can (the
// list's next medium, or with no key to come the first disk as it is);
// false when the user must be asked. No key to come and nothing to take:
// ends the run.
// last_disk: the prompt asks for the last disk of a set (/A).
bool answer_without_key(disk_state& disk, bool last_disk);
// The disk row's note with the medium a list put in, once the disk starts.
void show_medium_taken(disk_state& disk);
// /G answered the first prompt: the list's first medium is in use.
void note_first_medium_taken(disk_state& disk);
// The disk row's note with a code, and the log and plain-output line with
// why the drive is not ready where the layer knows (counted in
// tries_not_ready).
void note_disk_error(disk_state& disk, const char* text, std::int32_t code);

// identify_disk.cpp: what the disk in the drive holds (a disk_identity).
int identify_disk(disk_state& disk, bool allow_delete);

// format_program.cpp
bool run_format_program(const disk_state& disk);

}  // namespace backup
