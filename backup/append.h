// Appending to an earlier backup set (/A): the user inserts the set's last
// disk; its last block is checked (it must carry LAST_BLOCK and end with an
// end record), loaded into block_buffer, and the output is placed at that
// block's position, so that the write thread rewrites the block with the
// end record turned into an append record and the new entries after it.
// The run keeps the earlier set's stamp and continues its disk numbering.
#pragma once

#include <cstdint>

namespace backup {

struct block_state;
struct disk_state;

// Returns the free space of the disk found, counted from the start of its
// last block; returns only when a proper last disk is in the drive.
std::int32_t find_last_disk(disk_state& disk, block_state& blocks);

// 0 when the disk's last block was read and checked into block_buffer (with
// disk_bytes its offset and block_size the disk's), -1 after a failure,
// which is noted on the disk row.
int check_last_block(disk_state& disk, block_state& blocks);

// The checks of check_last_block on a block read from the disk: got bytes
// were read of the `expected` bytes the last block should have. Returns the
// note for the first failure, or nullptr when the block is a proper last
// block ending with an end record.
const char* last_block_fault(const std::uint8_t* block, std::int64_t got, std::int64_t expected);

// check_last_block without the disk row: the note of the failure, or
// nullptr.
const char* load_last_block(disk_state& disk, block_state& blocks);

}  // namespace backup
