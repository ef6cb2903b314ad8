#include "restore/stream_parser.h"

#include <cstring>

#include "common/crc.h"
#include "common/format.h"

namespace {

constexpr const char* INVALID_BLOCK_PROMPT = "Invalid data block - Abort, Skip to next file, Next floppy";
constexpr const char* INVALID_CRC_PROMPT =
    "Invalid data CRC - Abort, Ignore, Skip to next file, Next floppy";
constexpr const char* DECODE_PROMPT = "Decompression error - Abort, Skip to next file, Next floppy";
constexpr const char* OLD_DISK_PROMPT = "Zarnsav 1.4 disk - insert new disk and press Return";
constexpr const char* INVALID_BLOCK_ABORTED = "Invalid data block - Aborted";
constexpr const char* DECODE_ABORTED = "Decompression error - Aborted";
constexpr const char* WRONG_PASSWORD = "Incorrect password supplied";

// Data are given up: the parser resynchronises, and the sink hears of it.
void give_up_data(stream_parser& parser) {
    parser.resync_pending = true;
    if (parser.sink.data_lost != nullptr) parser.sink.data_lost(parser.sink.context);
}

void count_block_error(stream_parser& parser) {
    ++parser.results->block_errors;
    parser.ui->show_block_errors(parser.results->block_errors);
}

// Asks one of the record prompts and acts on the common answers: Abort
// (recorded, the step stops the run), Skip to next file (resync), Next
// floppy (resync on the next disk). Returns the key for the caller to act on
// any other answer ("i").
char ask_record_prompt(stream_parser& parser, const char* prompt, const char* keys,
                       const char* abort_text, step_result& result) {
    const char key = parser.ui->prompt_choice(prompt, keys);
    log_prompt_answer(*parser.reader, prompt, key);
    parser.ui->clear_prompt_row();
    switch (key) {
    case 'a':
        parser.results->abort_text = abort_text;
        result = step_result::stopped;
        break;
    case 'n':
        drop_rest_of_disk(*parser.reader);
        give_up_data(parser);
        result = step_result::stop;
        break;
    case 's':
        give_up_data(parser);
        result = step_result::stop;
        break;
    default:
        result = step_result::more;
        break;
    }
    return key;
}

step_result check_record_header(stream_parser& parser, const std::uint8_t* header) {
    const bool fields_good = record::known_type(record::type(header)) && record::payload_length(header) <= MAX_PAYLOAD;
    if (fields_good && record::marker(header) == RECORD_MARKER) return step_result::more;
    if (fields_good && record::marker(header) == OLD_VERSION_MARKER) {
        parser.ui->prompt_choice(OLD_DISK_PROMPT, "\r");
        parser.ui->clear_prompt_row();
        drop_rest_of_disk(*parser.reader);
        give_up_data(parser);
        return step_result::stop;
    }
    count_block_error(parser);
    step_result result = step_result::stop;
    ask_record_prompt(parser, INVALID_BLOCK_PROMPT, "asn", INVALID_BLOCK_ABORTED, result);
    return result;
}

// The password record's payload, up to its terminating zero, against the
// scrambled password given with /Y (empty without it).
bool password_matches(const std::uint8_t* record, const std::uint8_t* password) {
    const std::uint8_t* payload = record::payload(record);
    const std::uint32_t length = record::payload_length(record);
    for (std::uint32_t i = 0; i < length; ++i) {
        if (payload[i] != password[i]) return false;
        if (payload[i] == 0) return true;
    }
    return false;  // no terminating zero: not a password we could have given
}

step_result dispatch_record(stream_parser& parser) {
    std::uint8_t* record = parser.record_buffer;
    const std::uint8_t type = record::type(record);
    const entry_sink& sink = parser.sink;

    if (type == REC_END || type == REC_APPENDED) {
        sink.end_file(sink.context, record::crc(record));
        if (type == REC_APPENDED) return step_result::more;
        parser.end_record_seen = true;
        return step_result::finished;
    }
    if (type == REC_PASSWORD) {
        if (!password_matches(record, parser.password)) {
            parser.results->abort_text = WRONG_PASSWORD;
            return step_result::stopped;
        }
        return step_result::more;
    }

    const std::uint16_t crc = crc_add(0, record::payload(record), record::payload_length(record));
    if (crc != record::crc(record)) {
        count_block_error(parser);
        step_result result = step_result::more;
        const char key = ask_record_prompt(parser, INVALID_CRC_PROMPT, "aisn", INVALID_BLOCK_ABORTED, result);
        if (key != 'i') return result;
    }

    if (parser.await_file_header) {
        if (!record::entry_start(record)) return step_result::more;
        parser.await_file_header = false;
    }

    const std::uint8_t* plain = decode_record(*parser.decoder, record);
    if (plain == nullptr) {
        count_block_error(parser);
        step_result result = step_result::more;
        ask_record_prompt(parser, DECODE_PROMPT, "asn", DECODE_ABORTED, result);
        return result;
    }

    const std::uint8_t* payload = record::payload(plain);
    const std::uint32_t length = record::payload_length(plain);
    if (record::entry_start(plain)) {
        parser.await_file_header = sink.begin_file(sink.context, plain, parser.ea_remaining) != 0;
        if (parser.await_file_header) parser.ea_remaining = 0;
    } else if (parser.ea_remaining > 0) {
        parser.await_file_header = sink.take_ea_bytes(sink.context, payload, length, parser.ea_remaining) != 0;
    } else {
        parser.await_file_header = sink.write_file_data(sink.context, payload, length) != 0;
    }
    return run_stopped(*parser.results) ? step_result::stopped : step_result::more;
}

}  // namespace

bool record_header_good(const std::uint8_t* header) {
    return record::known_type(record::type(header)) && record::payload_length(header) <= MAX_PAYLOAD &&
           record::marker(header) == RECORD_MARKER;
}

step_result parse_block(stream_parser& parser, const std::uint8_t* block) {
    const std::uint8_t* cursor = block + BLOCK_HEADER_SIZE;
    std::uint32_t block_left = block::data_length(block);

    if (parser.resync_pending) {
        const int entry = block::resync_offset(block);
        if (entry < 0) return step_result::more;  // no record begins here
        cursor += entry;
        block_left -= static_cast<std::uint32_t>(entry);
        parser.await_file_header = true;
        parser.record_missing = 0;
        parser.header_split = false;
        parser.ea_remaining = 0;
        // Aligned on a record start: the record that begins here is joined
        // across blocks and disks like any other and tested by its CRC. A
        // resync that lasted until a record passed its test would enter the
        // next block at its first_record again and drop that record.
        parser.resync_pending = false;
    }

    while (block_left > 0) {
        if (parser.record_missing == 0) {
            parser.record_fill = 0;
            if (block_left < RECORD_HEADER_SIZE) {
                parser.header_split = true;
                parser.record_missing = RECORD_HEADER_SIZE;
            } else {
                parser.header_split = false;
                const step_result checked = check_record_header(parser, cursor);
                if (checked == step_result::stopped) return checked;
                if (checked == step_result::stop) return step_result::more;
                parser.record_missing = record::payload_length(cursor) + RECORD_HEADER_SIZE;
            }
        }
        const std::uint32_t n = block_left < parser.record_missing ? block_left : parser.record_missing;
        std::memcpy(parser.record_buffer + parser.record_fill, cursor, n);
        parser.record_missing -= n;
        if (parser.record_missing > 0) {
            parser.record_fill += n;
        } else if (parser.header_split) {
            parser.header_split = false;
            const step_result checked = check_record_header(parser, parser.record_buffer);
            if (checked == step_result::stopped) return checked;
            if (checked == step_result::stop) return step_result::more;
            parser.record_missing = record::payload_length(parser.record_buffer);
            parser.record_fill += n;
        }
        if (parser.record_missing == 0) {
            const step_result dispatched = dispatch_record(parser);
            if (dispatched == step_result::stop) return step_result::more;
            if (dispatched != step_result::more) return dispatched;
        }
        cursor += n;
        block_left -= n;
    }
    return step_result::more;
}

step_result restore_step(stream_parser& parser) {
    bool dropped = false;  // the reader gave data up: a block, a disk, disks passed over
    const fetch_result fetched = fetch_block(*parser.reader, dropped);
    if (dropped) give_up_data(parser);
    switch (fetched) {
    case fetch_result::end_of_set: return step_result::finished;
    case fetch_result::block_dropped: return step_result::more;
    case fetch_result::stopped: return step_result::stopped;
    case fetch_result::block_ready: break;
    }
    return parse_block(parser, parser.reader->read_buffer);
}
