#include "backup/block_assembly.h"

#include <cstring>

#include "common/crc.h"
#include "screen/screen.h"

namespace backup {

namespace {

constexpr int PASSWORD_MIN_ROOM = 20;  // a header record with less room gets no password in front

void start_empty_block(block_state& blocks) {
    blocks.data_length = 0;
    blocks.first_record = 0;
}

void size_new_block(block_state& blocks, disk_port& port) {
    if (blocks.disk_space_left >= blocks.block_size) {
        blocks.block_room = blocks.block_size - BLOCK_HEADER_SIZE;
    } else if (blocks.disk_space_left >= MIN_TAIL_BLOCK) {
        blocks.block_room = blocks.disk_space_left - BLOCK_HEADER_SIZE;
    } else {
        change_disk(blocks, port, "");
        blocks.block_room = blocks.block_size - BLOCK_HEADER_SIZE;
    }
}

// The room a block may have on the current disk: the block size, or the
// space left on the disk where that is less.
int block_place(const block_state& blocks) {
    return blocks.disk_space_left < blocks.block_size ? static_cast<int>(blocks.disk_space_left)
                                                      : blocks.block_size;
}

// Writes the full block (or the one with the end record) and accounts for
// it. False when it moved to a new disk unwritten: it is open again there,
// with the room the new disk gives it.
bool finish_block(block_state& blocks, disk_port& port, bool last) {
    std::uint8_t* b = blocks.block_buffer.data();
    block::set_data_length(b, static_cast<std::uint16_t>(blocks.data_length));
    block::set_first_record(b, static_cast<std::uint16_t>(blocks.first_record), last);
    block::set_crc(b, crc_add(0, b + BLOCK_HEADER_SIZE, blocks.data_length));
    trace_point(1307);
    const std::uint32_t written = port.write_block(port.context, blocks);
    trace_point(1312);
    if (written == 0) {
        blocks.block_room = block_place(blocks) - BLOCK_HEADER_SIZE - blocks.data_length;
        return false;
    }
    blocks.disk_space_left -= static_cast<std::int32_t>(written);
    progress_step(blocks.blocks_on_disk);
    ++blocks.blocks_on_disk;
    blocks.bytes_output += written;
    show_bytes_out(blocks.bytes_output > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                     : static_cast<std::uint32_t>(blocks.bytes_output));
    blocks.disk_bytes += written;
    return true;
}

}  // namespace

bool block_grows_on_new_disk(const block_state& blocks) {
    return !block::last_block(blocks.block_buffer.data()) &&
           blocks.data_length + BLOCK_HEADER_SIZE < block_place(blocks);
}

std::int32_t change_disk(block_state& blocks, disk_port& port, const char* suffix) {
    // The disk being left is closed with its own byte count (a raw disk
    // writes it into its volume header); the counting starts afresh after.
    const std::int32_t space = port.next_disk(port.context, blocks, suffix);
    blocks.disk_bytes = 0;
    blocks.blocks_on_disk = 0;
    blocks.disk_start_space = space;
    blocks.disk_space_left = space;
    return space;
}

void assembler_start(block_state& blocks, disk_port& port) {
    change_disk(blocks, port, "");
    start_empty_block(blocks);
    // A first disk smaller than one block holds one shorter block.
    blocks.block_room = blocks.disk_space_left >= blocks.block_size
                            ? blocks.block_size - BLOCK_HEADER_SIZE
                            : blocks.disk_space_left - BLOCK_HEADER_SIZE;
}

int resumed_block_room(int block_size, std::int32_t disk_space_left, int data_length) {
    // The block goes back to its own place: it may grow only into what the
    // disk has there (a raw disk's last logical track is one sector short).
    const std::int32_t place = disk_space_left < block_size ? disk_space_left : block_size;
    const std::int32_t room = place - data_length - BLOCK_HEADER_SIZE;
    return room > 0 ? static_cast<int>(room) : 0;
}

void assembler_resume(block_state& blocks, std::int32_t space) {
    blocks.disk_start_space = space;
    blocks.disk_space_left = space;
    blocks.blocks_on_disk = 0;
    std::uint8_t* b = blocks.block_buffer.data();
    blocks.data_length = block::data_length(b);
    blocks.first_record = block::first_record(b);
    blocks.block_room = resumed_block_room(blocks.block_size, space, blocks.data_length);
    // The earlier run's end record becomes an append record.
    b[BLOCK_HEADER_SIZE + blocks.data_length - 3] = REC_APPENDED;
}

int write_password_record(block_state& blocks, int position) {
    std::uint8_t* r = blocks.block_buffer.data() + position;
    const auto length = static_cast<int>(std::strlen(blocks.password));
    record::set_length(r, static_cast<std::uint16_t>(length + 1), true);
    record::set_marker(r, RECORD_MARKER);
    record::set_type(r, REC_PASSWORD);
    std::memcpy(r + RECORD_HEADER_SIZE, blocks.password, static_cast<std::size_t>(length) + 1);
    return length + 1 + RECORD_HEADER_SIZE;
}

bool assembler_add(block_state& blocks, disk_port& port, const std::uint8_t* record) {
    const bool header = record::is_header(record);
    const bool end = record::type(record) == REC_END;
    if (header) port.catalog_line(port.context, blocks, record);
    if (blocks.first_record == 0) blocks.first_record = blocks.data_length + BLOCK_HEADER_SIZE;

    if (header && blocks.password[0] != '\0' && blocks.block_room > PASSWORD_MIN_ROOM) {
        const int disk = port.disk_number(port.context);
        if (disk != blocks.password_disk) {
            blocks.password_disk = disk;
            const int size = write_password_record(blocks, BLOCK_HEADER_SIZE + blocks.data_length);
            blocks.data_length += size;
            blocks.block_room -= size;
        }
    }

    int left = record::payload_length(record) + RECORD_HEADER_SIZE;
    const std::uint8_t* from = record;
    while (left > 0) {
        const int piece = left < blocks.block_room ? left : blocks.block_room;
        std::memcpy(blocks.block_buffer.data() + BLOCK_HEADER_SIZE + blocks.data_length, from,
                    static_cast<std::size_t>(piece));
        from += piece;
        left -= piece;
        blocks.data_length += piece;
        blocks.block_room -= piece;
        if (blocks.block_room > 0 && !end) continue;

        const bool last = end && left == 0;
        if (!finish_block(blocks, port, last)) continue;  // moved to a new disk, to be filled there
        if (last) {
            trace_point(1323);
            port.finish(port.context, blocks);
            trace_point(1333);
            return true;
        }
        start_empty_block(blocks);
        trace_point(1345);
        size_new_block(blocks, port);
    }
    return false;
}

}  // namespace backup
