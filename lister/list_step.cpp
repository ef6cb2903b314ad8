#include "lister/list_step.h"

#include <algorithm>
#include <cstring>

#include "common/crc.h"

namespace {

enum class outcome { go_on, stop, finished, aborted };

bool header_valid(const std::uint8_t* header) {
    return record::marker(header) == RECORD_MARKER && record::payload_length(header) <= MAX_PAYLOAD &&
           record::known_type(record::type(header));
}

// "s" and "n" both resynchronise; "n" also gives up the rest of the disk.
outcome skip_or_next(char answer, list_state& state, const list_io& io) {
    if (answer == 'n') io.drop_rest_of_disk(io.context);
    state.resync = true;
    return outcome::stop;
}

outcome invalid_header(list_state& state, const list_io& io) {
    ++state.block_errors;
    const char answer =
        io.ask(io.context, "Invalid data block - Abort, Skip to next file, Next floppy", "asn");
    if (answer == 'a') {
        io.print_line(io.context, "Invalid data block - Aborted");
        return outcome::aborted;
    }
    return skip_or_next(answer, state, io);
}

// A complete record is in state.record.
outcome take_record(list_state& state, const list_io& io) {
    const std::uint8_t* rec = state.record;
    const std::uint8_t type = record::type(rec);
    if (type == REC_END) return outcome::finished;
    // Append and password records carry no payload CRC and no entry.
    if (type == REC_APPENDED || type == REC_PASSWORD) return outcome::go_on;

    const int length = record::payload_length(rec);
    if (crc_add(0, record::payload(rec), length) != record::crc(rec)) {
        ++state.block_errors;
        const char answer = io.ask(
            io.context, "Invalid data CRC - Abort, Ignore, Skip to next file, Next floppy", "aisn");
        if (answer == 'a') {
            io.print_line(io.context, "Invalid data block - Aborted");
            return outcome::aborted;
        }
        if (answer != 'i') return skip_or_next(answer, state, io);
    }
    state.resync = false;
    if (record::entry_start(rec)) {
        found_entry entry;
        if (read_found_entry(rec, entry)) io.entry(io.context, entry);
    }
    return outcome::go_on;
}

}  // namespace

bool read_found_entry(const std::uint8_t* rec, found_entry& entry) {
    const int length = record::payload_length(rec);
    if (length < ENTRY_HEADER_SIZE) return false;
    const std::uint8_t* head = record::payload(rec);
    // The name ends at its zero byte; a damaged name_length (a record whose
    // CRC error was ignored) must not carry it past the payload.
    const std::size_t room = static_cast<std::size_t>(length - ENTRY_HEADER_SIZE);
    const std::size_t declared = entry::name_length(head);
    const std::size_t limit = std::min(room, declared);
    const char* name = entry::name(head);
    const void* zero = std::memchr(name, 0, limit);
    const std::size_t name_size = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - name) : limit;
    entry.name = std::string_view(name, name_size);
    entry.size = entry::size(head);
    entry.date = entry::date(head);
    entry.time = entry::time(head);
    entry.type = record::type(rec);
    return true;
}

step_result list_step(list_state& state, const list_io& io) {
    const fetched_block fetched = io.fetch_block(io.context, &state.block_errors);
    switch (fetched.kind) {
    case fetch_kind::end_of_set: return step_result::finished;
    case fetch_kind::aborted: return step_result::aborted;
    case fetch_kind::dropped: state.resync = true; return step_result::more;
    case fetch_kind::ready: break;
    }
    if (fetched.restarted) state.resync = true;

    const std::uint8_t* block = fetched.block;
    const std::uint8_t* cursor = block + BLOCK_HEADER_SIZE;
    int left = block::data_length(block);
    if (state.resync) {
        const int entry = block::resync_offset(block);
        if (entry < 0) return step_result::more;  // no record begins here
        cursor += entry;
        left -= entry;
        state.record_missing = 0;
        state.header_split = false;
        // Aligned on a record start: a record that begins here and runs on
        // into the next blocks is joined as usual.
        state.resync = false;
    }

    while (left > 0) {
        if (state.record_missing == 0) {
            state.record_fill = 0;
            if (left < RECORD_HEADER_SIZE) {
                state.header_split = true;
                state.record_missing = RECORD_HEADER_SIZE;
            } else {
                state.header_split = false;
                if (!header_valid(cursor)) {
                    const outcome o = invalid_header(state, io);
                    return o == outcome::aborted ? step_result::aborted : step_result::more;
                }
                state.record_missing = RECORD_HEADER_SIZE + record::payload_length(cursor);
            }
        }
        const int n = std::min(left, state.record_missing);
        std::memcpy(state.record + state.record_fill, cursor, static_cast<std::size_t>(n));
        state.record_fill += n;
        state.record_missing -= n;
        cursor += n;
        left -= n;
        if (state.record_missing > 0) continue;
        if (state.header_split) {
            state.header_split = false;
            if (!header_valid(state.record)) {
                const outcome o = invalid_header(state, io);
                return o == outcome::aborted ? step_result::aborted : step_result::more;
            }
            state.record_missing = record::payload_length(state.record);
            if (state.record_missing > 0) continue;
        }
        switch (take_record(state, io)) {
        case outcome::go_on: break;
        case outcome::stop: return step_result::more;
        case outcome::finished: return step_result::finished;
        case outcome::aborted: return step_result::aborted;
        }
    }
    return step_result::more;
}
