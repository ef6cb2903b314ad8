// What an inserted disk holds, as the medium tells it (a raw-mode disk with
// its volume header, or a file-mode disk with an archive file); opening its
// stream; reading blocks from either. The medium itself is reached through
// medium/medium.h.
#include <cstring>

#include "setread/reader_internal.h"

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
    .stream_before = 401,
    .stream_after = 404,
    .label_before = 345,
    .search_start = 381,
    .search_end = 388,
};

// The digits, stamp and stream bytes of a disk are kept only for a disk of
// a set: what the user is asked about and the log name the disk found last.
int take_found_disk(set_reader& reader, const medium::disk_found& found) {
    reader.found = found;
    reader.block_size = found.block_size;
    const disk_hooks& hooks = reader.hooks.disk;
    hooks.disk_found(hooks.medium.context, found.digits, found.stamp);
    return digits_value(found.digits);
}

}  // namespace

int digits_value(const char* d) { return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0'); }

void trace(const set_reader& reader, unsigned number) { medium::trace(reader.medium, number); }

void disk_note(const set_reader& reader, const char* text) {
    const medium::medium_hooks& hooks = reader.hooks.disk.medium;
    if (hooks.note != nullptr) hooks.note(hooks.context, text);
}

void fatal(const set_reader& reader, const char* text) {
    const medium::medium_hooks& hooks = reader.hooks.disk.medium;
    if (hooks.fatal != nullptr) hooks.fatal(hooks.context, text, 0);
}

void attach_medium(set_reader& reader) {
    const reader_settings& settings = reader.settings;
    medium::medium& m = reader.medium;
    medium::set_up_medium(m, settings.drive_letter, settings.archive_base, settings.raw, medium::disk_use::read,
                          &reader.hooks.disk.medium, &STEPS, reader.block);
    m.take_old_version = settings.note_old_version_disks;
}

int recognise_disk(set_reader& reader) {
    release_disk(reader);
    const disk_hooks& hooks = reader.hooks.disk;
    if (hooks.clear_disk_row != nullptr) hooks.clear_disk_row(hooks.medium.context);
    medium::disk_found found;
    if (medium::recognise_for_reading(reader.medium, found) != NO_ERROR) return -1;
    switch (found.content) {
    case medium::disk_content::backup: return take_found_disk(reader, found);
    case medium::disk_content::old_version:
        disk_note(reader, "Zarnsav 1.4 disk");
        return 0;  // the drive stays open and locked until the next release
    case medium::disk_content::none:
    case medium::disk_content::unreadable: break;
    }
    disk_note(reader, "Not an ZARNSAV disk");
    return 0;
}

APIRET open_disk_stream(set_reader& reader) { return medium::open_stream(reader.medium, reader.archive_name); }

APIRET read_medium(set_reader& reader, std::uint32_t n, std::uint32_t& got) {
    return medium::read_block(reader.medium, reader.block, n, reader.bytes_read_on_disk, got);
}

void release_disk(set_reader& reader) { medium::release(reader.medium); }

}  // namespace setread
