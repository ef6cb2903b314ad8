#include "backup/disk.h"

#include <cstdio>
#include <cstring>

#include "backup/block_assembly.h"
#include "backup/options.h"
#include "backup/text_field.h"
#include "common/archive_name.h"
#include "common/disk_prompt.h"
#include "common/format.h"
#include "screen/screen.h"

namespace backup {

namespace {

constexpr std::int32_t MIN_DISK_SPACE = 32768;

// The backup program's numbers of the steps it shares with the readers.
constexpr medium::step_numbers STEPS = {
    .raw_release = {.start = 259, .unlock_before = 0, .unlock_after = 271, .close_before = 0, .close_after = 273,
                    .show_close = false},
    .file_release = {},
    .label_start = 295,
    .label_before = 311,
    .label_unreadable = 314,
    .label_read = 319,
    .search_start = 708,
    .search_end = 748,
    .search_first = 668,
    .search_next = 681,
    .search_name = 685,
};

void note_on_disk_row(void*, const char* text) { set_disk_note(text); }

// The backup program's fatal errors end the program: the hook never returns.
void fatal_on_screen(void*, const char* text, APIRET rc) { fatal_error(rc, text); }

const medium::medium_hooks HOOKS = {
    .context = nullptr,
    .trace_point = trace_point,
    .trace_step = trace_step,
    .note = note_on_disk_row,
    .fatal = fatal_on_screen,
};

}  // namespace

void disk_note_with_code(const char* text, std::int32_t code) {
    char note[96];
    medium::note_with_code(note, sizeof note, text, code);
    set_disk_note(note);
}

const char* disk_text(const disk_state& disk) { return disk.archive_name + 11; }

void build_disk_prompt(const disk_state& disk, char* out, std::size_t size, const char* suffix) {
    build_disk_prompt_text(out, size, text_of(disk.options->prompt_word), disk_text(disk), disk.options->drive_letter,
                           suffix);
}

void disk_init(disk_state& disk, const backup_options& options) {
    disk.options = &options;
    init_archive_name(disk.archive_name, options.drive_letter, options.archive_base);
    disk.go = options.go;
    disk.kill_all = options.kill_all;
    disk.verify_buffer.assign(FILE_BLOCK_SIZE, 0);

    char base[ARCHIVE_BASE_CHARS + 1] = {};
    std::memcpy(base, disk.archive_name + 2, ARCHIVE_BASE_CHARS);
    medium::medium& m = disk.medium;
    medium::set_up_medium(m, options.drive_letter, base,
                          options.raw_choice,
                          medium::disk_use::write, &HOOKS, &STEPS, disk.verify_buffer.data());
    m.verify = options.verify;
}

APIRET open_disk(disk_state& disk, block_state& blocks, std::int32_t& room) {
    medium::medium& m = disk.medium;
    const bool first = disk.disk_number == 1;
    const APIRET rc = medium::open_for_writing(m, first, room);
    if (rc == NO_ERROR && first) blocks.block_size = static_cast<int>(medium::block_size(m));
    return rc;
}

void close_disk(disk_state& disk, std::uint32_t stream_bytes) { medium::close(disk.medium, stream_bytes); }

void release_disk(disk_state& disk) { medium::release(disk.medium); }

namespace {

// One disk asked for: the prompt and the keys it takes, and what D at "Not
// enough space on disk" or /K asks to delete.
struct disk_request {
    char prompt[160] = {};
    const char* keys = "\r";
    int delete_pending = 0;  // 1: delete the files found; -1: D at the next prompt decides
    int delete_now = 0;      // the disk in the drive is to be cleared
    char answer = '\r';
};

void set_prompt(const disk_state& disk, disk_request& request, const char* suffix, const char* keys) {
    build_disk_prompt(disk, request.prompt, sizeof request.prompt, suffix);
    request.keys = keys;
}

// The first prompt of a disk: its number, /K's check on the first disk.
void begin_request(disk_state& disk, disk_request& request, const char* suffix) {
    ++disk.disk_number;
    disk.tries_not_ready = 0;
    set_archive_name(disk.archive_name, static_cast<unsigned>(disk.disk_number));
    // /K deletes files only on removable media with a file system.
    if (disk.disk_number == 1 && disk.kill_all && !medium::may_clear(disk.medium, true)) disk.kill_all = false;
    clear_prompt_row();
    clear_disk_row();
    set_prompt(disk, request, suffix, "\r");
    request.delete_pending = disk.kill_all ? 1 : 0;
}

// The disk is in the drive: taken from a list, /G, or the user's key.
void wait_for_disk(disk_state& disk, disk_request& request) {
    request.answer = '\r';
    if (disk.go) {
        disk.go = false;
        note_first_medium_taken(disk);
    } else if (!answer_without_key(disk, false)) {
        DosBeep(400, 250);
        request.answer = prompt_choice(request.prompt, request.keys);
    }
    if (request.delete_pending == -1) {
        request.delete_pending = request.answer == 'd' ? 1 : 0;
        request.answer = '\r';
    }
    request.delete_now = request.delete_pending;
    request.delete_pending = disk.kill_all ? 1 : 0;
    clear_prompt_row();
    clear_disk_row();
    set_prompt(disk, request, "", "\r");
}

// Opens the disk, with the user's format program (/W) for one that cannot
// be opened where the medium takes one; false (noted) when it is not usable.
bool open_or_format(disk_state& disk, block_state& blocks, std::int32_t& room) {
    trace_point(860);
    APIRET rc = open_disk(disk, blocks, room);
    trace_point(865);
    if (rc == NO_ERROR) return true;
    if (rc == ERROR_WRITE_PROTECT) {
        set_disk_note("Disk is write protected");
        return false;
    }
    if (!medium::takes_format_program(disk.medium) || text_of(disk.options->format_program)[0] == '\0') {
        note_disk_error(disk, "Error reading floppy disk", static_cast<std::int32_t>(rc));
        return false;
    }
    set_disk_note("Running format program");
    if (run_format_program(disk)) rc = medium::room(disk.medium, room);
    if (rc != NO_ERROR) {
        disk_note_with_code("Error formatting disk", static_cast<std::int32_t>(rc));
        return false;
    }
    clear_prompt_row();
    clear_disk_row();
    return true;
}

// What is on the disk: false when it may not be written (a disk of this
// set, or an old set the user has not allowed to delete).
bool contents_allow_writing(disk_state& disk, disk_request& request) {
    const bool allow_delete = request.answer == 'd' || disk.options->delete_first;
    const int identity = identify_disk(disk, allow_delete);
    trace_point(896);
    if (identity == DISK_OLD_SET || identity == DISK_OLD_VERSION) {
        set_prompt(disk, request, "or D to delete old backups", "\rd");
        return false;
    }
    return identity != DISK_ACTIVE;
}

// Clears the disk when asked to and measures its room; false (noted) when
// there is too little, with D offered where the files may be deleted.
bool room_for_writing(disk_state& disk, disk_request& request, std::int32_t& room) {
    medium::medium& m = disk.medium;
    trace_point(910);
    if (request.delete_now == 1) {
        trace_point(913);
        medium::clear(m);
        trace_point(915);
    }
    const APIRET rc = medium::room(m, room);
    if (rc != NO_ERROR) {
        note_disk_error(disk, "Error reading floppy disk", static_cast<std::int32_t>(rc));
        return false;
    }
    trace_point(926);
    if (room >= MIN_DISK_SPACE) return true;
    set_disk_note("Not enough space on disk");
    if (request.delete_now != 1 && medium::may_clear(m, false)) {
        request.delete_pending = -1;
        set_prompt(disk, request, "or D to delete existing files", "\rd");
    }
    return false;
}

void show_started_disk(disk_state& disk, block_state& blocks, std::int32_t room) {
    trace_point(949);
    clear_prompt_row();
    show_disk_line(disk_text(disk), disk.stamp.date, disk.stamp.time);
    show_medium_taken(disk);
    if (medium::formats_while_writing(disk.medium)) set_disk_note("Formatting while copying");
    blocks.blocks_on_disk = 0;
    progress_start(static_cast<unsigned>(room / blocks.block_size));
}

}  // namespace

std::int32_t next_disk(disk_state& disk, block_state& blocks, const char* suffix) {
    close_disk(disk, blocks.disk_bytes);
    disk_request request;
    begin_request(disk, request, suffix);
    blocks.disk_bytes = 0;
    std::int32_t room = 0;
    for (;;) {
        trace_point(833);
        close_disk(disk, blocks.disk_bytes);
        wait_for_disk(disk, request);
        if (!open_or_format(disk, blocks, room)) continue;
        if (!contents_allow_writing(disk, request)) continue;
        if (!room_for_writing(disk, request, room)) continue;
        const APIRET rc =
            medium::start_disk(disk.medium, disk.archive_name, disk.disk_number == 1, room, disk.stamp);
        trace_point(944);
        if (rc == NO_ERROR) break;
    }
    show_started_disk(disk, blocks, room);
    return room;
}

}  // namespace backup
