// The write thread: takes finished records from the floppy queue, writes a
// catalog line for each entry, assembles data blocks and writes them to the
// backup disks (archive files, or raw tracks with /R), with /V verification
// read back from the medium. With /A it starts inside the last block of an
// earlier set.
#pragma once

#include <cstdint>

#include "backup/block_assembly.h"
#include "backup/disk.h"
#include "common/catalog_file.h"
#include "os2/os2.h"

namespace backup {

struct pipeline;

// What the write thread works on: the disk in the drive, the block being
// assembled and the catalog. Kept in the pipeline, which outlives the thread.
struct write_side {
    disk_state disk;
    block_state blocks;
    catalog_file catalog;
};

// Writes block_buffer to the current disk (with /V read back and compared);
// on a write or verify failure asks for a new disk through the port and
// writes the block again there: "(DISCARD THIS FLOPPY)" and the same disk
// number when no stream bytes precede the block on the failed disk, "(KEEP
// THIS FLOPPY)" with the failed disk cut back to the blocks before
// otherwise (the archive file truncated; a raw disk's header counts only
// those blocks). Returns the bytes written, or 0 when a short block that is
// not the set's last moved to the new disk unwritten, to be filled up there
// (block_grows_on_new_disk).
std::uint32_t write_block(disk_state& disk, block_state& blocks, disk_port& port);

void write_thread(pipeline& p);

}  // namespace backup
