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
    const medium::disk_found& found = disk.found;
    const std::uint32_t byte_count = found.stream_bytes;
    const std::uint32_t block_size = found.recorded_block_size;
    trace_point(1004);
    // The disk must have been written in blocks of the size this drive
    // reads; any other size cannot be read.
    if (block_size == 0 || block_size != found.block_size) return "Disk read error";
    blocks.block_size = static_cast<int>(block_size);
    const std::uint32_t full_blocks = byte_count / block_size;
    blocks.disk_bytes = full_blocks * block_size;
    const std::uint32_t last_size = byte_count - blocks.disk_bytes;

    std::uint32_t bytes = 0;
    const APIRET rc = medium::read_block(m, blocks.block_buffer.data(), last_size, blocks.disk_bytes, bytes);
    const std::int64_t got = rc == NO_ERROR ? static_cast<std::int64_t>(bytes) : -1;
    trace_point(1021);
    if (const char* fault = last_block_fault(blocks.block_buffer.data(), got, last_size)) return fault;
    // The output goes on where the block stands: it is written again there.
    if (medium::seek(m, blocks.disk_bytes) != NO_ERROR) return "File seek error";
    return nullptr;
}

int check_last_block(disk_state& disk, block_state& blocks) {
    const char* fault = load_last_block(disk, blocks);
    if (fault == nullptr) return 0;
    set_disk_note(fault);
    return -1;
}

namespace {

void wait_for_last_disk(disk_state& disk, const char* prompt) {
    if (disk.go) {
        disk.go = false;
        note_first_medium_taken(disk);
    } else if (!answer_without_key(disk, true)) {
        DosBeep(400, 250);
        prompt_choice(prompt, "\r");
    }
    clear_prompt_row();
    clear_disk_row();
}

// The disk in the drive is the last disk of a set whose last block was
// loaded; false (noted) otherwise.
bool take_last_disk(disk_state& disk, block_state& blocks) {
    medium::medium& m = disk.medium;
    disk.disk_number = 1;  // a raw drive is set up as for a first disk
    release_disk(disk);
    std::int32_t room = 0;
    APIRET rc = open_disk(disk, blocks, room);
    trace_point(1098);
    // A full disk may still be the last one where its last block can be
    // rewritten where it stands.
    if (rc != NO_ERROR || (room == 0 && !medium::full_disk_may_be_last(m))) {
        note_disk_error(disk, "Error reading floppy disk", static_cast<std::int32_t>(rc));
        return false;
    }
    disk.disk_number = UNKNOWN_DISK_NUMBER;
    const int identity = identify_disk(disk, false);
    trace_point(1109);
    if (identity != DISK_OLD_SET && identity != DISK_ACTIVE) {
        // "Zarnsav 1.4 disk" is on the disk row already.
        if (identity != DISK_OLD_VERSION) set_disk_note("Not a backup disk");
        release_disk(disk);
        return false;
    }
    set_disk_note("");
    rc = medium::open_stream(m, disk.archive_name);
    if (rc != NO_ERROR) {
        disk_note_with_code("Error opening archive file", static_cast<std::int32_t>(rc));
        return false;
    }
    if (check_last_block(disk, blocks) == 0) return true;
    release_disk(disk);
    return false;
}

}  // namespace

std::int32_t find_last_disk(disk_state& disk, block_state& blocks) {
    clear_prompt_row();
    char prompt[96];
    std::snprintf(prompt, sizeof prompt, "Insert last backup disk in drive %c: and press Return ",
                  disk.options->drive_letter);
    blocks.disk_bytes = 0;
    do wait_for_last_disk(disk, prompt);
    while (!take_last_disk(disk, blocks));
    clear_prompt_row();

    disk.stamp = disk.found.stamp;
    const std::uint8_t* block = blocks.block_buffer.data();
    const std::int32_t room = medium::append_room(disk.medium, blocks.disk_bytes,
                                                  block::data_length(block) + BLOCK_HEADER_SIZE);
    medium::resume_disk(disk.medium, disk.archive_name, disk.stamp);
    // Only the disk line: the progress bar belongs to disks started by the
    // prompt for a numbered disk.
    show_disk_line(disk_text(disk), disk.stamp.date, disk.stamp.time);
    blocks.blocks_on_disk = 0;
    return room;
}

}  // namespace backup
