// The restore program's source of data blocks: asks for each disk of the
// set in turn, recognises file-mode and raw-mode disks, checks set and
// sequence, and delivers each block tested against its header and CRC, with
// the read and CRC error prompts.
#pragma once

#include <cstdint>

#include "os2/os2.h"
#include "restore/options.h"
#include "restore/run_results.h"
#include "restore/ui.h"

constexpr std::uint32_t READ_BUFFER_SIZE = 32768;

enum class fetch_result {
    block_ready,    // the read buffer holds a tested block
    block_dropped,  // the user skipped a block; the parser must resynchronise
    end_of_set,     // the last disk is used up and its last block had LAST_BLOCK
    stopped,        // abort or fatal error recorded in run_results
};

struct disk_reader {
    const restore_options* options = nullptr;
    const restore_ui* ui = nullptr;
    run_results* results = nullptr;
    std::uint8_t* read_buffer = nullptr;  // READ_BUFFER_SIZE bytes

    char archive_name[24] = "";    // "A:ZARNPACK.001"
    char search_pattern[24] = "";  // "A:ZARNPACK.*"
    bool go = false;               // answer the first prompt without waiting

    int expected_disk = 0;
    bool first_disk = true;
    std::uint32_t expected_set = 0;
    int found_disk = 0;
    char found_digits[4] = "";  // also used in the log lines of prompt answers
    std::uint32_t found_set = 0;
    std::uint32_t disk_stream_bytes = 0;
    std::int64_t bytes_left_on_disk = 0;
    std::uint32_t bytes_read_on_disk = 0;
    std::uint32_t total_bytes_read = 0;
    std::uint32_t disk_count = 0;

    bool raw_mode = false;
    std::uint32_t block_size = READ_BUFFER_SIZE;
    HFILE drive_handle = 0;
    std::uint16_t bytes_per_sector = 0;
    std::uint16_t sectors_per_track = 0;
    std::uint16_t heads = 0;
    std::uint16_t cylinders = 0;
    std::uint32_t total_tracks = 0;
    std::uint32_t track_index = 0;
};

// Wires the reader to its options, screen and results, builds the archive
// names and leaves it without a disk, so that the first fetch asks for 001.
void start_disk_reader(disk_reader& reader, const restore_options& options, const restore_ui& ui,
                       run_results& results, std::uint8_t* read_buffer);

// Makes sure a disk is mounted and reads its next block. Sets resync_pending
// when the parser has to find its way in again (restart from a disk out of
// order, a skipped block).
fetch_result fetch_block(disk_reader& reader, bool& resync_pending);

// Drops the rest of the current disk: the next fetch asks for the next one.
// Every block given up so is counted as a block error.
void drop_rest_of_disk(disk_reader& reader);

// Closes the archive file or the drive (unlocking it in raw mode).
void release_disk(disk_reader& reader);

// "%s:%s - %c" with the disk number last recognised, into the log.
void log_prompt_answer(const disk_reader& reader, const char* prompt, char key);

// Writes disk number n as three digits into the archive file name.
void set_archive_number(disk_reader& reader, int disk_number);

// ---- inside the reader (raw_disk.cpp, file_disk.cpp)
int recognise_disk(disk_reader& reader);
std::uint32_t open_disk_stream(disk_reader& reader);
int raw_read_track(disk_reader& reader, std::uint32_t track);
// Raw test of recognise_disk: the disk number, 0 when the disk was refused
// with a note, -1 when the disk is not raw (the drive is then closed again).
int recognise_raw_disk(disk_reader& reader);
// File-mode part of recognise_disk: the disk number, or 0.
int recognise_file_disk(disk_reader& reader);
// True when the name is the archive base, a dot and exactly three digits.
bool is_archive_file_name(const char* name, const char* archive_base);
