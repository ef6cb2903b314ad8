// Telling what an inserted disk holds: a raw-mode backup disk (volume header
// on track 0) or a file-mode disk with an archive file; opening its stream;
// reading blocks from either. The medium itself is reached through
// medium/medium.h.
#include <cstring>

#include "medium/archive_search.h"
#include "setread/set_reader.h"

namespace setread {

namespace {

// The reader's numbers of the steps it shares with the backup program.
constexpr medium::step_numbers STEPS = {
    .raw_release = {.start = 0, .unlock_before = 301, .unlock_after = 303, .close_before = 305, .close_after = 307,
                    .show_close = true},
    .file_release = {.start = 0, .unlock_before = 0, .unlock_after = 0, .close_before = 305, .close_after = 307,
                     .show_close = true},
    .seek_before = 531,
    .seek_after = 533,
    .read_before = 521,
    .read_after = 524,
};

int digits_value(const char* d) { return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0'); }

void step(const set_reader& reader, const char* text, unsigned number) {
    if (reader.hooks.trace_step != nullptr) reader.hooks.trace_step(text, number);
}

int take_found_disk(set_reader& reader, const char* digits, std::uint16_t date, std::uint16_t time,
                    std::uint32_t stream_bytes) {
    std::memcpy(reader.found_digits, digits, 3);
    reader.found_digits[3] = 0;
    reader.found_set = set_stamp_value(date, time);
    reader.disk_stream_bytes = stream_bytes;
    reader.found_disk = digits_value(reader.found_digits);
    reader.hooks.disk_found(reader.hooks.context, reader.found_digits, date, time);
    return reader.found_disk;
}

// The raw test: the disk number, 0 when the disk was refused with a note, -1
// after a fatal error, -2 when the disk is not raw (the drive may still be
// open: leave_raw_test closes it).
constexpr int NOT_RAW = -2;

int recognise_raw_disk(set_reader& reader) {
    medium::medium& m = reader.medium;
    const medium::raw_test_result tested = medium::test_raw_drive(m, reader.settings.drive_letter);
    if (tested == medium::raw_test_result::fatal) return -1;
    if (tested == medium::raw_test_result::not_raw) return NOT_RAW;
    reader.block_size = medium::track_size(m.geometry);

    trace(reader, 345);
    medium::volume_header header;
    if (!medium::read_volume_header(m, header)) return NOT_RAW;
    if (!medium::names_base(header, reader.settings.archive_base) || !medium::names_disk(header)) return NOT_RAW;
    if (header.marker == OLD_VOLUME_MARKER && reader.settings.note_old_version_disks) {
        reader.hooks.disk_note(reader.hooks.context, "Zarnsav 1.4 disk");
        return 0;  // the drive stays open and locked until the next release
    }
    if (header.marker != VOLUME_MARKER) return NOT_RAW;
    return take_found_disk(reader, medium::disk_digits(header), header.stamp_date, header.stamp_time,
                           header.stream_bytes);
}

int recognise_file_disk(set_reader& reader) {
    reader.block_size = READ_BUFFER_SIZE;
    medium::archive_search search;
    medium::init_archive_search(search, reader.settings.drive_letter, reader.settings.archive_base);
    search.attributes = FILE_NORMAL | FILE_READONLY | FILE_ARCHIVED;
    trace(reader, 381);
    const bool have = medium::find_archive_file(search);
    medium::end_archive_search(search);
    trace(reader, 388);
    if (!have) {
        reader.hooks.disk_note(reader.hooks.context, "Not an ZARNSAV disk");
        return 0;
    }
    return take_found_disk(reader, medium::found_digits(search), search.date, search.time, search.size);
}

}  // namespace

void trace(const set_reader& reader, unsigned number) {
    if (reader.hooks.trace_point != nullptr) reader.hooks.trace_point(number);
}

void attach_medium(set_reader& reader) {
    medium::medium& m = reader.medium;
    m.hooks = {.context = reader.hooks.context,
               .trace_point = reader.hooks.trace_point,
               .trace_step = reader.hooks.trace_step,
               .note = reader.hooks.disk_note,
               .fatal = reader.hooks.fatal};
    m.steps = &STEPS;
    m.scratch = reader.block;
}

int recognise_disk(set_reader& reader) {
    release_disk(reader);
    if (reader.hooks.clear_disk_row != nullptr) reader.hooks.clear_disk_row(reader.hooks.context);
    if (reader.settings.raw != raw_test::never) {
        const int raw = recognise_raw_disk(reader);
        if (raw != NOT_RAW) return raw;  // a raw disk, or refused with a note, or fatal
    }
    medium::leave_raw_test(reader.medium, reader.settings.raw != raw_test::only);
    reader.medium.ops = &medium::file_backend;
    if (reader.settings.raw == raw_test::only) {
        reader.hooks.disk_note(reader.hooks.context, "Not an ZARNSAV disk");
        return 0;
    }
    return recognise_file_disk(reader);
}

APIRET open_disk_stream(set_reader& reader) {
    medium::medium& m = reader.medium;
    if (medium::is_open(m)) return NO_ERROR;  // a raw disk's drive: its tracks from 1 on
    trace(reader, 401);
    const APIRET rc = medium::open_archive_file(m, reader.archive_name, medium::file_access::read);
    trace(reader, 404);
    if (rc != NO_ERROR) return rc;
    step(reader, "Open file", m.handle);
    return NO_ERROR;
}

std::uint32_t read_medium(set_reader& reader, std::uint32_t n, bool& ok) {
    return medium::read_block(reader.medium, reader.block, n, reader.bytes_read_on_disk, ok);
}

void reposition(set_reader& reader) { medium::seek(reader.medium, reader.bytes_read_on_disk); }

void release_disk(set_reader& reader) { medium::release(reader.medium); }

}  // namespace setread
