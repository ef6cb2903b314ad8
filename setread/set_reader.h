// The one reader of backup sets, shared by the restore program and the
// lister: it asks for each disk of the set in turn, lets the medium tell a
// raw-mode disk from a file-mode one, checks set and sequence (with restart
// from a disk out of order), reads blocks by size and tests them, joins the
// stream records across blocks and disks, tests each record header and
// record CRC, and resynchronises after damage. What the user sees, and what
// becomes of each record, belongs to the program: it fills two tables of
// hooks, one for disks and one for records.
//
//   set_reader.h       this interface
//   reader_hooks.h     the settings and hook tables a program fills
//   reader_state.h     the reader's state (its fields are the reader's own)
//   reader_internal.h  the steps the reader's files share
//   disk_prompt.cpp    asking for the next disk: prompt, checks, restart
//   disk_recognise.cpp what a disk holds, opening its stream, reading it
//   media_choice.cpp   a disk from the drive's list of media, or none
//   read_block.cpp     blocks by size, tested; the damage questions
//   join_records.cpp   records joined across blocks and disks
//
// Errors: the functions that can fail return an enum that says how they
// ended (step_result, fetch_result); the reason has gone to the program's
// hooks (a note, a damage question, the fatal hook) before they return.
#pragma once

#include <cstdint>

#include "setread/reader_hooks.h"
#include "setread/reader_state.h"

namespace setread {

enum class step_result {
    more,      // go on with the next block
    finished,  // the end record, or the end of the set
    stopped,   // abort or fatal error, recorded by the program's hooks
};

// Wires the reader to its settings, hooks and buffers and leaves it without
// a disk, so that the first step asks for disk 001. The hooks are kept in
// the reader; the medium uses their disk side's `medium` table in place.
void start_set_reader(set_reader& reader, const reader_settings& settings, const reader_hooks& hooks,
                      std::uint8_t* block_buffer, std::uint8_t* record_buffer);

// One step: makes sure a disk is in use, reads and tests its next block and
// joins its records.
step_result read_step(set_reader& reader);

enum class fetch_result {
    block_ready,    // the block buffer holds a tested (or accepted) block
    block_dropped,  // a block or disk was given up: the reader resynchronises
    end_of_set,     // the last disk is used up and its last block had LAST_BLOCK
    stopped,        // abort or fatal error, recorded by the program's hooks
};

// The first half of read_step: makes sure a disk is in use and reads and
// tests its next block.
fetch_result fetch_block(set_reader& reader);

// Joins the records of one tested block (the second half of read_step).
step_result join_block(set_reader& reader, const std::uint8_t* block);

// Drops the rest of the current disk: the next step asks for the next one.
void drop_rest_of_disk(set_reader& reader);

// Closes the archive file, or unlocks and closes the drive.
void release_disk(set_reader& reader);

// The disk in use, as the programs show it.
const char* disk_digits(const set_reader& reader);      // three digits of the disk last recognised
int disk_number(const set_reader& reader);              // the disk of the set being read
std::uint32_t bytes_read_on_disk(const set_reader& reader);  // up to the end of the block just read

}  // namespace setread
