// Block assembly of the write thread: stream records are copied into 32768-
// byte data blocks (first_record, LAST_BLOCK, block CRC), each full block
// goes to the current disk, and the next disk is asked for as soon as less
// than 512 bytes are left on one. The disks themselves are reached through
// a disk_port, so that tests can stand in for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/format.h"

namespace backup {

struct block_state;

struct disk_port {
    void* context = nullptr;
    // Closes the current disk, asks for and prepares the next one; returns
    // its free space (at least 32768). suffix ends the first prompt.
    std::int32_t (*next_disk)(void* context, block_state& blocks, const char* suffix) = nullptr;
    // Writes block_buffer (data_length + 6 bytes) to the current disk,
    // changing disks on a write or verify failure; returns the bytes written,
    // or 0 when the block moved to a new disk unwritten because it is to
    // grow there (block_grows_on_new_disk).
    std::uint32_t (*write_block)(void* context, block_state& blocks) = nullptr;
    // The block with the end record is written: finish the last disk.
    void (*finish)(void* context, block_state& blocks) = nullptr;
    // A header record is about to enter the stream.
    void (*catalog_line)(void* context, block_state& blocks, const std::uint8_t* record) = nullptr;
    // Number of the disk in use.
    int (*disk_number)(void* context) = nullptr;
};

struct block_state {
    std::vector<std::uint8_t> block_buffer = std::vector<std::uint8_t>(FILE_BLOCK_SIZE);
    int block_size = FILE_BLOCK_SIZE;
    int block_room = 0;       // bytes still free in the block for stream data
    int data_length = 0;      // stream bytes in the block
    int first_record = 0;     // offset of the first record header beginning here, 0 for none
    std::int32_t disk_space_left = 0;
    std::int32_t disk_start_space = 0;  // free space when the disk was started
    std::uint32_t disk_bytes = 0;       // stream bytes already on the disk
    unsigned blocks_on_disk = 0;
    int password_disk = 0;              // disk that got the last password record
    const char* password = "";          // scrambled, zero-terminated; empty: none
    std::uint64_t bytes_output = 0;     // whole run; 64-bit, shown clamped
};

// Asks for the next disk through the port and starts counting on it.
std::int32_t change_disk(block_state& blocks, disk_port& port, const char* suffix);

// A block that could not go onto its disk and now stands at the start of a
// new one: true when it is shorter than a block there may be and is not the
// set's last (LAST_BLOCK): it is then filled up on the new disk from the
// records that follow, its first_record, LAST_BLOCK and CRC made anew when
// it is finished.
bool block_grows_on_new_disk(const block_state& blocks);

// The first disk of the run and the first empty block.
void assembler_start(block_state& blocks, disk_port& port);

// With /A: block_buffer holds the earlier run's last block, which goes back
// to its place on a disk with `space` bytes left from there. Its end record
// becomes an append record and the new records follow it in the block.
void assembler_resume(block_state& blocks, std::int32_t space);
// Room for stream data left in such a block: it may fill the block size, or
// the space left on the disk where that is less.
int resumed_block_room(int block_size, std::int32_t disk_space_left, int data_length);

// Adds one record (an element from the floppy queue). Returns true when it
// was the end record: its block is written with LAST_BLOCK and the last disk
// finished.
bool assembler_add(block_state& blocks, disk_port& port, const std::uint8_t* record);

// Builds a password record at offset position of block_buffer; returns its
// total size.
int write_password_record(block_state& blocks, int position);

}  // namespace backup
