// Reading blocks by size and testing them: a block must fill exactly the
// bytes read (the block size, or what is left on the disk), its first_record
// must lie inside it and its block_crc must match, or the user is asked.

#include "common/archive_name.h"
#include "common/crc.h"
#include "setread/reader_internal.h"

namespace setread {

namespace {

constexpr damage_report QUESTIONS[] = {
    {.kind = damage_kind::read_error,
     .prompt = "Floppy read error - Abort, Retry, Skip file, Next floppy",
     .keys = "arsn",
     .abort_text = "Floppy disk read - Aborted"},
    {.kind = damage_kind::block_crc,
     .prompt = "Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy",
     .keys = "airsn",
     .abort_text = "Floppy disk read - Aborted"},
    {.kind = damage_kind::record_header,
     .prompt = "Invalid data block - Abort, Skip to next file, Next floppy",
     .keys = "asn",
     .abort_text = "Invalid data block - Aborted"},
    {.kind = damage_kind::old_version_record,
     .prompt = "Zarnsav 1.4 disk - insert new disk and press Return",
     .keys = "\r",
     .abort_text = "Invalid data block - Aborted"},
    {.kind = damage_kind::record_crc,
     .prompt = "Invalid data CRC - Abort, Ignore, Skip to next file, Next floppy",
     .keys = "aisn",
     .abort_text = "Invalid data block - Aborted"},
};

void given_up(const set_reader& reader, std::uint32_t blocks) {
    const record_hooks& hooks = reader.hooks.records;
    if (hooks.blocks_given_up != nullptr) hooks.blocks_given_up(hooks.context, blocks);
}

// Asks about a block that failed; after Retry the block is read again from
// where it started (the read names its position).
damage_answer ask_about_block(set_reader& reader, damage_kind kind) {
    const record_hooks& hooks = reader.hooks.records;
    return hooks.damage(hooks.context, damage_question(kind));
}

// Reads and tests one block: ignore when it is good or accepted as it is;
// skip or next_disk when it was given up, abort. A block given up after a
// read error is reported as given up; one with a CRC error was reported as
// damage already.
damage_answer read_tested_block(set_reader& reader) {
    const std::uint32_t n = static_cast<std::uint32_t>(
        reader.bytes_left_on_disk < reader.block_size ? reader.bytes_left_on_disk : reader.block_size);
    damage_answer result = damage_answer::ignore;
    std::uint32_t got = 0;
    for (;;) {
        const bool read_ok = read_medium(reader, n, got) == NO_ERROR;
        const std::uint8_t* b = reader.block;
        const bool block_ok = read_ok && n >= BLOCK_HEADER_SIZE &&
                              block::data_length(b) + std::uint32_t{BLOCK_HEADER_SIZE} == n &&
                              block::first_record(b) < n;
        if (!block_ok) {
            const damage_answer answer = ask_about_block(reader, damage_kind::read_error);
            if (answer == damage_answer::abort) return answer;
            if (answer == damage_answer::retry) continue;
            given_up(reader, 1);
            result = answer;
            break;
        }
        const std::uint16_t crc = crc_add(0, b + BLOCK_HEADER_SIZE, block::data_length(b));
        if (crc == block::crc(b)) break;
        const damage_answer answer = ask_about_block(reader, damage_kind::block_crc);
        if (answer == damage_answer::abort) return answer;
        if (answer == damage_answer::retry) continue;
        result = answer;
        break;
    }
    // A block given up is consumed as well. When it was the last block of
    // the set, its LAST_BLOCK ends the run at the next step instead of
    // asking for a disk that does not exist.
    reader.last_block = got >= BLOCK_HEADER_SIZE && block::last_block(reader.block);
    reader.bytes_read_on_disk += n;
    reader.bytes_left_on_disk -= n;
    reader.total_bytes_read += n;
    const disk_hooks& hooks = reader.hooks.disk;
    if (hooks.bytes_read != nullptr) hooks.bytes_read(hooks.medium.context, reader.total_bytes_read);
    return result;
}

}  // namespace

fetch_result fetch_block(set_reader& reader) {
    if (reader.bytes_left_on_disk <= 0) {
        if (reader.last_block) return fetch_result::end_of_set;
        bool stopped = false;
        const bool restart = mount_next_disk(reader, stopped);
        if (stopped) return fetch_result::stopped;
        if (restart) give_up_data(reader);
        ++reader.disk_count;
        const disk_hooks& hooks = reader.hooks.disk;
        if (hooks.disk_accepted != nullptr) hooks.disk_accepted(hooks.medium.context, reader.disk_count);
    }
    const damage_answer result = read_tested_block(reader);
    if (result == damage_answer::abort) return fetch_result::stopped;
    if (result == damage_answer::skip || result == damage_answer::next_disk) {
        if (result == damage_answer::next_disk) drop_rest_of_disk(reader);
        give_up_data(reader);
        return fetch_result::block_dropped;
    }
    return fetch_result::block_ready;
}

const damage_report& damage_question(damage_kind kind) { return QUESTIONS[static_cast<int>(kind)]; }

damage_answer answer_of_key(char key) {
    switch (key) {
    case 'a': return damage_answer::abort;
    case 'r': return damage_answer::retry;
    case 's': return damage_answer::skip;
    case 'n': case '\r': return damage_answer::next_disk;
    default: return damage_answer::ignore;
    }
}

const char* disk_digits(const set_reader& reader) { return reader.found.digits; }

int disk_number(const set_reader& reader) { return reader.expected_disk; }

std::uint32_t bytes_read_on_disk(const set_reader& reader) { return reader.bytes_read_on_disk; }

void start_set_reader(set_reader& reader, const reader_settings& settings, const reader_hooks& hooks,
                      std::uint8_t* block_buffer, std::uint8_t* record_buffer) {
    reader = set_reader{};
    reader.settings = settings;
    reader.hooks = hooks;
    reader.block = block_buffer;
    reader.record = record_buffer;
    reader.go = settings.go;
    attach_medium(reader);
    init_archive_name(reader.archive_name, settings.drive_letter, settings.archive_base);
    set_archive_number(reader, 1);
}

void drop_rest_of_disk(set_reader& reader) {
    if (reader.bytes_left_on_disk > 0) {
        const std::int64_t size = reader.block_size;
        given_up(reader, static_cast<std::uint32_t>((reader.bytes_left_on_disk + size - 1) / size));
    }
    reader.bytes_left_on_disk = 0;
}

void give_up_data(set_reader& reader) {
    reader.resync_pending = true;
    const record_hooks& hooks = reader.hooks.records;
    if (hooks.data_lost != nullptr) hooks.data_lost(hooks.context);
}

step_result read_step(set_reader& reader) {
    switch (fetch_block(reader)) {
    case fetch_result::end_of_set: return step_result::finished;
    case fetch_result::block_dropped: return step_result::more;
    case fetch_result::stopped: return step_result::stopped;
    case fetch_result::block_ready: break;
    }
    return join_block(reader, reader.block);
}

}  // namespace setread
