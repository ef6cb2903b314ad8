// The write thread: takes finished records from the floppy queue, writes a
// catalog line for each entry, assembles data blocks and writes them to the
// backup disks in file mode, with /V verification read back from the medium.
#pragma once

#include <cstdint>

#include "os2/os2.h"

struct block_state;
struct disk_state;

// Writes block_buffer to the archive file of the current disk; on a write or
// verify failure asks for a new disk and writes the block again there.
std::uint32_t file_write_block(disk_state& disk, block_state& blocks);

void write_thread(ULONG);
