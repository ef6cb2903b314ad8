// Joining the stream records of tested blocks: records cut at any byte (the
// header too) at block and disk ends are put together in the record buffer;
// each header is tested before its payload is copied, each complete record's
// CRC before the program gets it; after damage the reader enters the next
// block that has a record start at its first_record.
#include <cstring>

#include "common/crc.h"
#include "setread/reader_internal.h"

namespace setread {

namespace {

enum class joined { go_on, stop, finished, stopped };

// Acts on the answer to a record-level question or on the program's verdict.
joined act_on(set_reader& reader, verdict v) {
    switch (v) {
    case verdict::go_on: return joined::go_on;
    case verdict::finished: return joined::finished;
    case verdict::stopped: return joined::stopped;
    case verdict::next_floppy: drop_rest_of_disk(reader); [[fallthrough]];
    case verdict::skip: give_up_data(reader); return joined::stop;
    }
    return joined::stopped;
}

verdict answer_verdict(damage_answer answer) {
    switch (answer) {
    case damage_answer::abort: return verdict::stopped;
    case damage_answer::next_disk: return verdict::next_floppy;
    case damage_answer::skip: return verdict::skip;
    case damage_answer::ignore:
    case damage_answer::retry: break;  // a record is not read again: taken as it is
    }
    return verdict::go_on;
}

verdict ask(set_reader& reader, damage_kind kind) {
    const record_hooks& hooks = reader.hooks.records;
    return answer_verdict(hooks.damage(hooks.context, damage_question(kind)));
}

joined check_record_header(set_reader& reader, const std::uint8_t* header) {
    const bool fields_good =
        record::known_type(record::type(header)) && record::payload_length(header) <= MAX_PAYLOAD;
    if (fields_good && record::marker(header) == RECORD_MARKER) return joined::go_on;
    if (fields_good && record::marker(header) == OLD_VERSION_MARKER)
        return act_on(reader, ask(reader, damage_kind::old_version_record));
    return act_on(reader, ask(reader, damage_kind::record_header));
}

// The record buffer holds a complete record.
joined take_record(set_reader& reader) {
    std::uint8_t* record = reader.record;
    const std::uint8_t type = record::type(record);
    // End, append and password records carry no payload CRC.
    if (type != REC_END && type != REC_APPENDED && type != REC_PASSWORD) {
        const std::uint16_t crc = crc_add(0, record::payload(record), record::payload_length(record));
        if (crc != record::crc(record)) {
            const verdict v = ask(reader, damage_kind::record_crc);
            if (v != verdict::go_on) return act_on(reader, v);
        }
    }
    const record_hooks& hooks = reader.hooks.records;
    return act_on(reader, hooks.take_record(hooks.context, record));
}

// A step ends early: after a skip or next floppy the next step goes on.
step_result ended(joined j) {
    if (j == joined::finished) return step_result::finished;
    if (j == joined::stopped) return step_result::stopped;
    return step_result::more;
}

}  // namespace

step_result join_block(set_reader& reader, const std::uint8_t* block) {
    const std::uint8_t* cursor = block + BLOCK_HEADER_SIZE;
    std::uint32_t block_left = block::data_length(block);

    if (reader.resync_pending) {
        const int entry = block::resync_offset(block);
        if (entry < 0) return step_result::more;  // no record begins here
        cursor += entry;
        block_left -= static_cast<std::uint32_t>(entry);
        reader.record_missing = 0;
        reader.header_split = false;
        // Aligned on a record start: the record that begins here is joined
        // across blocks and disks like any other and tested by its CRC.
        reader.resync_pending = false;
        const record_hooks& hooks = reader.hooks.records;
        if (hooks.realigned != nullptr) hooks.realigned(hooks.context);
    }

    while (block_left > 0) {
        joined j = joined::go_on;
        if (reader.record_missing == 0) {
            reader.record_fill = 0;
            if (block_left < RECORD_HEADER_SIZE) {
                reader.header_split = true;
                reader.record_missing = RECORD_HEADER_SIZE;
            } else {
                reader.header_split = false;
                j = check_record_header(reader, cursor);
                if (j != joined::go_on) return ended(j);
                reader.record_missing = record::payload_length(cursor) + RECORD_HEADER_SIZE;
            }
        }
        const std::uint32_t n = block_left < reader.record_missing ? block_left : reader.record_missing;
        std::memcpy(reader.record + reader.record_fill, cursor, n);
        reader.record_missing -= n;
        if (reader.record_missing > 0) {
            reader.record_fill += n;
        } else if (reader.header_split) {
            reader.header_split = false;
            j = check_record_header(reader, reader.record);
            if (j != joined::go_on) return ended(j);
            reader.record_missing = record::payload_length(reader.record);
            reader.record_fill += n;
        }
        if (reader.record_missing == 0) {
            j = take_record(reader);
            if (j != joined::go_on) return ended(j);
        }
        cursor += n;
        block_left -= n;
    }
    return step_result::more;
}

}  // namespace setread
