#include "backup/append.h"

#include <cstdio>
#include <cstring>

#include "backup/block_assembly.h"
#include "backup/disk.h"
#include "backup/options.h"
#include "common/crc.h"
#include "common/format.h"
#include "screen/screen.h"

namespace backup {

namespace {

constexpr int END_RECORD_SIZE = RECORD_HEADER_SIZE + 2;

int open_found_archive_file(disk_state& disk) {
    const APIRET rc = medium::open_archive_file(disk.medium, disk.archive_name, medium::file_access::append);
    if (rc != NO_ERROR) {
        disk_note_with_code("Error opening archive file", static_cast<std::int32_t>(rc));
        return -1;
    }
    return 0;
}

}  // namespace

const char* last_block_fault(const std::uint8_t* block, std::int64_t got, std::int64_t expected) {
    if (got != expected || expected < BLOCK_HEADER_SIZE || expected > FILE_BLOCK_SIZE ||
        block::data_length(block) + BLOCK_HEADER_SIZE != expected || block::first_record(block) >= expected)
        return "Disk read error";
    const int data_length = block::data_length(block);
    if (crc_add(0, block + BLOCK_HEADER_SIZE, data_length) != block::crc(block)) return "CRC error";
    if (!block::last_block(block)) return "Not last disk";
    trace_point(1037);
    // The end record is the last 8 data bytes; a block holding less than
    // that has none to turn into an append record.
    if (data_length < END_RECORD_SIZE) return "Not a backup disk";
    const std::uint8_t* end = block + BLOCK_HEADER_SIZE + data_length - END_RECORD_SIZE;
    if (record::marker(end) != RECORD_MARKER)
        return end[6] == OLD_VERSION_MARKER ? "Zarnsav 1.4 disk" : "Not a backup disk";
    // Only an end record may become an append record.
    if (record::type(end) != REC_END || !record::entry_start(end)) return "Not a backup disk";
    return nullptr;
}

const char* load_last_block(disk_state& disk, block_state& blocks) {
    medium::medium& m = disk.medium;
    std::uint32_t byte_count = 0;
    std::uint32_t block_size = FILE_BLOCK_SIZE;
    if (disk.raw_mode) {
        byte_count = disk.found.stream_bytes;
        block_size = disk.found.block_size;
        trace_point(1004);
        // Blocks are whole tracks of this drive; any other size cannot be read.
        if (block_size == 0 || static_cast<int>(block_size) != blocks.block_size) return "Disk read error";
    } else {
        if (medium::archive_file_size(m, byte_count) != NO_ERROR) return "Disk read error";
        trace_point(1014);
    }
    blocks.block_size = static_cast<int>(block_size);
    const std::uint32_t full_blocks = byte_count / block_size;
    blocks.disk_bytes = full_blocks * block_size;
    const std::uint32_t last_size = byte_count - blocks.disk_bytes;

    std::int64_t got = -1;
    if (medium::seek(m, blocks.disk_bytes)) {
        bool ok = false;
        const std::uint32_t bytes = medium::read_block(m, blocks.block_buffer.data(), last_size, blocks.disk_bytes, ok);
        if (ok) got = bytes;
    }
    trace_point(1021);
    if (const char* fault = last_block_fault(blocks.block_buffer.data(), got, last_size)) return fault;
    // The output goes on where the block stands: it is written again there.
    if (!medium::seek(m, blocks.disk_bytes)) return "File seek error";
    return nullptr;
}

int check_last_block(disk_state& disk, block_state& blocks) {
    const char* fault = load_last_block(disk, blocks);
    if (fault == nullptr) return 0;
    set_disk_note(fault);
    return -1;
}

std::int32_t find_last_disk(disk_state& disk, block_state& blocks) {
    clear_prompt_row();
    char prompt[96];
    std::snprintf(prompt, sizeof prompt, "Insert last backup disk in drive %c: and press Return ",
                  disk.options->drive_letter);
    blocks.disk_bytes = 0;

    for (;;) {
        if (disk.go) {
            disk.go = false;
            note_first_medium_taken(disk);
        } else if (!answer_without_key(disk, true)) {
            DosBeep(400, 250);
            prompt_choice(prompt, "\r");
        }
        clear_prompt_row();
        clear_disk_row();
        disk.disk_number = 1;  // a raw drive is set up as for a first disk
        release_disk(disk);

        const std::int32_t space = open_disk(disk, blocks);
        trace_point(1098);
        // A full file-mode disk may still be the last one: its last block
        // is rewritten where it stands.
        if (space < 0 || (space == 0 && disk.raw_mode)) {
            note_disk_error(disk, "Error reading floppy disk", -space);
            continue;
        }
        disk.disk_number = UNKNOWN_DISK_NUMBER;
        const int identity = identify_disk(disk, false);
        trace_point(1109);
        if (identity == DISK_OLD_SET || identity == DISK_ACTIVE) {
            set_disk_note("");
        } else {
            // "Zarnsav 1.4 disk" is on the disk row already.
            if (identity != DISK_OLD_VERSION) set_disk_note("Not a backup disk");
            disk.medium.format_state = 0;
            release_disk(disk);
            continue;
        }
        if (!disk.raw_mode && open_found_archive_file(disk) != 0) continue;
        if (check_last_block(disk, blocks) == 0) break;
        release_disk(disk);
    }
    clear_prompt_row();

    std::int32_t free_space = 0;
    const std::uint8_t* block = blocks.block_buffer.data();
    if (disk.raw_mode) {
        disk.stamp_date = disk.found.stamp_date;
        disk.stamp_time = disk.found.stamp_time;
        free_space = disk.medium.capacity - static_cast<std::int32_t>(blocks.disk_bytes);
    } else {
        medium::archive_file_stamp(disk.medium, disk.stamp_date, disk.stamp_time);
        const std::int32_t probed = probe_free_space(disk);
        // The last block is written again in its place.
        free_space = (probed > 0 ? probed : 0) + block::data_length(block) + BLOCK_HEADER_SIZE;
    }
    medium::resume_disk(disk.medium);
    // Only the disk line: the progress bar belongs to disks started by the
    // prompt for a numbered disk.
    show_disk_line(disk_text(disk), disk.stamp_date, disk.stamp_time);
    blocks.blocks_on_disk = 0;
    return free_space;
}

}  // namespace backup
