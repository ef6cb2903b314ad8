// The disks of a backup set as the lister reads them: identification (raw
// volume header or archive file), the prompt for the next disk with set and
// sequence checks and restart, and the reading of data blocks.
#pragma once

#include <cstdint>

#include "common/catalog_file.h"
#include "lister/list_step.h"
#include "lister/raw_drive.h"
#include "os2/os2.h"

struct lister_disk {
    // Drive and names, fixed at start.
    char drive_letter = 'A';
    bool no_raw_test = false;
    char drive_name[3] = {'A', ':', 0};
    char archive_name[15] = "A:ZARNPACK.001";  // digits at 11..13
    catalog_file* catalog = nullptr;           // null or closed: no lines
    std::uint8_t* block = nullptr;             // read buffer, FILE_BLOCK_SIZE bytes

    // The disk in the drive.
    bool raw = false;
    HFILE handle = 0;  // archive file, or the locked drive of a raw disk
    raw_geometry geometry;
    std::uint32_t block_size = FILE_BLOCK_SIZE;
    std::uint32_t next_track = 1;
    std::int64_t bytes_left = 0;   // stream bytes not read yet
    std::uint32_t bytes_read = 0;  // stream bytes read: the catalog lines' disk offset
    bool last_block = false;       // the last block read had LAST_BLOCK

    // What identification found.
    unsigned found_disk = 0;
    std::uint32_t found_set = 0;
    std::uint32_t found_stream_bytes = 0;

    // The set.
    unsigned expected_disk = 0;
    char disk_text[3] = {'0', '0', '0'};
    std::uint32_t set_stamp = 0;
    bool first_disk = true;
};

// Puts the drive letter into the drive and archive names.
void lister_disk_init(lister_disk& disk, char drive_letter, bool no_raw_test);

enum class identify_result { identified, not_identified, fatal };
// Raw test (unless /D), then the archive file search. Prints the disk line.
identify_result identify_disk(lister_disk& disk);

enum class next_disk_result { accepted, restarted, aborted };
// Asks for the next disk until one of the set, in sequence, is accepted, or
// the user restarts from the disk given.
next_disk_result lister_next_disk(lister_disk& disk);

// Reads and tests one block: 0 (good or accepted), 's' or 'n' (the user's
// answer), 'a' (aborted; the message has been printed).
char lister_read_block(lister_disk& disk, int* block_errors);

// Makes sure a disk is in use and reads its next block (list_io::fetch_block).
fetched_block lister_fetch_block(lister_disk& disk, int* block_errors);

// Closes the archive file, or unlocks and closes the drive.
void release_disk(lister_disk& disk);
