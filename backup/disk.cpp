#include "backup/disk.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backup/block_assembly.h"
#include "backup/options.h"
#include "backup/text_field.h"
#include "common/archive_name.h"
#include "common/disk_ioctl.h"
#include "common/format.h"
#include "screen/screen.h"

namespace backup {

namespace {

constexpr std::int32_t MIN_DISK_SPACE = 32768;
constexpr std::int32_t SMALL_DISK = 3000000;
constexpr std::int32_t SIZE_MARGIN = 8192;
constexpr const char* PROMPT_FORMAT = "Insert %s %3.3s in drive %c: and press Return %.33s";

struct prompt_state {
    char text[160] = {};
    const char* keys = "\r";
};

void build_prompt(const disk_state& disk, prompt_state& prompt, const char* suffix, const char* keys) {
    std::snprintf(prompt.text, sizeof prompt.text, PROMPT_FORMAT, text_of(disk.options->prompt_word),
                  disk_text(disk), disk.options->drive_letter, suffix);
    prompt.keys = keys;
}

std::string drive_path(const disk_state& disk, const char* rest) {
    std::string path(1, disk.options->drive_letter);
    path += ':';
    path += rest;
    return path;
}

void clear_protection(const std::string& path, ULONG attributes) {
    constexpr ULONG protection = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;
    if ((attributes & protection) == 0) return;
    FILESTATUS3 info{};
    if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info) != NO_ERROR) return;
    info.attrFile &= ~protection;
    DosSetPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info, 0);
}

bool skipped_name(const FILEFINDBUF3& found) { return found.cchName == 0 || found.achName[0] == '.'; }

// Deletes every file in directory (its path ends with a backslash), then
// empties and removes every subdirectory. Failures are ignored.
void empty_directory(const std::string& directory) {
    const std::string pattern = directory + "*";
    FILEFINDBUF3 found{};
    ULONG count = 1;
    HDIR handle = HDIR_CREATE;
    constexpr ULONG files = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
    APIRET rc = DosFindFirst(pattern.c_str(), &handle, files, &found, sizeof found, &count, FIL_STANDARD);
    if (rc == NO_ERROR) {
        while (rc == NO_ERROR) {
            if (!skipped_name(found) && (found.attrFile & FILE_DIRECTORY) == 0) {
                const std::string path = directory + std::string(found.achName, found.cchName);
                clear_protection(path, found.attrFile);
                DosDelete(path.c_str());
            }
            count = 1;
            rc = DosFindNext(handle, &found, sizeof found, &count);
        }
        DosFindClose(handle);
    }

    constexpr ULONG directories = MUST_HAVE_DIRECTORY | FILE_DIRECTORY | files;
    handle = HDIR_CREATE;
    count = 1;
    rc = DosFindFirst(pattern.c_str(), &handle, directories, &found, sizeof found, &count, FIL_STANDARD);
    if (rc != NO_ERROR) return;
    if (pattern.size() > 256) {
        DosFindClose(handle);
        return;
    }
    while (rc == NO_ERROR) {
        const std::string name(found.achName, found.cchName);
        if ((found.attrFile & FILE_DIRECTORY) != 0 && name != "." && name != "..") {
            const std::string path = directory + name;
            clear_protection(path, found.attrFile);
            empty_directory(path + "\\");
            DosDeleteDir(path.c_str());
        }
        count = 1;
        rc = DosFindNext(handle, &found, sizeof found, &count);
    }
    DosFindClose(handle);
}

// The backup program's numbers of the steps it shares with the readers.
constexpr medium::step_numbers STEPS = {
    .raw_release = {.start = 259, .unlock_before = 0, .unlock_after = 271, .close_before = 0, .close_after = 273,
                    .show_close = false},
    .file_release = {},
    .seek_before = 0,
    .seek_after = 0,
    .read_before = 0,
    .read_after = 0,
};

void note_on_disk_row(void*, const char* text) { set_disk_note(text); }

void fatal_on_screen(void*, const char* text, APIRET rc) { fatal_error(rc, text); }

// The set stamp and the disk's file name go into what the medium writes
// when a disk is finished: the archive file's date, a raw disk's header.
void sync_volume(disk_state& disk) {
    medium::volume_header& volume = disk.medium.volume;
    volume.stamp_date = disk.stamp_date;
    volume.stamp_time = disk.stamp_time;
    medium::set_volume_name(volume, disk.archive_name + 2);
}

}  // namespace

void disk_note_with_code(const char* text, std::int32_t code) {
    char note[96];
    std::snprintf(note, sizeof note, "%.75s:%d", text, static_cast<int>(code));
    set_disk_note(note);
}

const char* disk_text(const disk_state& disk) { return disk.archive_name + 11; }

void disk_init(disk_state& disk, const backup_options& options) {
    disk.options = &options;
    init_archive_name(disk.archive_name, options.drive_letter, options.archive_base);
    disk.go = options.go;
    disk.kill_all = options.kill_all;
    disk.raw_mode = options.raw_mode;
    disk.verify_buffer.assign(FILE_BLOCK_SIZE, 0);

    medium::medium& m = disk.medium;
    m.ops = options.raw_mode ? &medium::raw_backend : &medium::file_backend;
    m.hooks = {.trace_point = trace_point, .trace_step = trace_step, .note = note_on_disk_row, .fatal = fatal_on_screen};
    m.steps = &STEPS;
    m.verify = options.verify;
    m.scratch = disk.verify_buffer.data();

    medium::archive_search& search = disk.search;
    medium::init_archive_search(search, options.drive_letter, disk.archive_name + 2);
    search.first_trace = 668;
    search.next_trace = 681;
    search.name_trace = 685;
    search.trace_point = trace_point;
}

std::int32_t free_bytes(ULONG units_available, ULONG sectors_per_unit, ULONG bytes_per_sector) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(units_available) * sectors_per_unit * bytes_per_sector;
    return bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(bytes);
}

namespace {

APIRET open_probe_file(const char* probe, HFILE& handle) {
    ULONG action = 0;
    return DosOpen(probe, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_SEQUENTIAL |
                       OPEN_FLAGS_FAIL_ON_ERROR,
                   nullptr);
}

// A probe file left by an earlier run (killed between creating and deleting
// it, or given attributes since) is removed, so that it cannot make a good
// disk look unusable. True when there was one to remove.
bool remove_leftover_probe(const char* probe) {
    FILESTATUS3 info{};
    if (DosQueryPathInfo(probe, FIL_STANDARD, &info, sizeof info) != NO_ERROR) return false;
    if ((info.attrFile & FILE_DIRECTORY) != 0) return false;
    clear_protection(probe, info.attrFile);
    return DosDelete(probe) == NO_ERROR;
}

}  // namespace

std::int32_t probe_free_space(disk_state& disk) {
    trace_point(583);
    char probe[] = "A:#ZARNSAV.###";
    probe[0] = disk.options->drive_letter;
    HFILE handle = 0;
    // An existing probe file is opened and deleted like a new one; only one
    // that refuses the open is looked at and removed first.
    APIRET rc = open_probe_file(probe, handle);
    if (rc == ERROR_ACCESS_DENIED && remove_leftover_probe(probe)) rc = open_probe_file(probe, handle);
    if (rc != NO_ERROR) return -static_cast<std::int32_t>(rc);
    DosClose(handle);
    DosDelete(probe);

    FSALLOCATE allocation{};
    const ULONG drive = static_cast<ULONG>(disk.options->drive_letter - 64);
    rc = DosQueryFSInfo(drive, FSIL_ALLOC, &allocation, sizeof allocation);
    if (rc != NO_ERROR) return -static_cast<std::int32_t>(rc);
    return free_bytes(allocation.cUnitAvail, allocation.cSectorUnit, allocation.cbSector);
}

namespace {

enum class drive_kind { removable, fixed, unknown };

// Asks the drive itself whether its medium is removable. A drive that cannot
// be opened as a device counts as fixed; `unknown` is a failed query.
// trace_query marks the query with its step number (/K's check).
drive_kind ask_drive_kind(const disk_state& disk, bool trace_query, APIRET& rc) {
    const std::string drive = drive_path(disk, "");
    HFILE handle = 0;
    ULONG action = 0;
    rc = DosOpen(drive.c_str(), &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_FLAGS_DASD | OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_FAIL_ON_ERROR, nullptr);
    if (rc != NO_ERROR) return drive_kind::fixed;
    BYTE answer = 0;
    rc = disk_command(handle, DSK_BLOCKREMOVABLE, &answer);
    if (trace_query) trace_point(81);
    DosClose(handle);
    if (rc != NO_ERROR) return drive_kind::unknown;
    return answer != 0 ? drive_kind::fixed : drive_kind::removable;
}

// Files on a disk may be deleted wholesale (/K, or D at "Not enough space on
// disk") only on removable media in file mode: a fixed drive is the user's
// own directory, never a backup disk to clear.
bool may_delete_files(const disk_state& disk) {
    APIRET rc = NO_ERROR;
    return !disk.raw_mode && ask_drive_kind(disk, false, rc) == drive_kind::removable;
}

}  // namespace

bool check_removable(disk_state& disk) {
    APIRET rc = NO_ERROR;
    const drive_kind kind = ask_drive_kind(disk, true, rc);
    if (kind == drive_kind::unknown) fatal_error(rc, "Can't determine drive type");
    return kind == drive_kind::fixed;
}

void kill_all_files(disk_state& disk) { empty_directory(drive_path(disk, "\\")); }

std::uint32_t initial_archive_size(std::int32_t free_space) {
    if (free_space > SIZE_MARGIN && free_space <= SMALL_DISK)
        return static_cast<std::uint32_t>(free_space - SIZE_MARGIN);
    return 0;
}

std::int32_t open_disk(disk_state& disk, block_state& blocks) {
    if (!disk.raw_mode) return probe_free_space(disk);
    medium::medium& m = disk.medium;
    const bool first = disk.disk_number == 1;
    const std::int32_t space = medium::open_raw_drive(m, disk.options->drive_letter, first);
    if (first && medium::is_open(m)) {
        blocks.block_size = static_cast<int>(medium::track_size(m.geometry));
        m.volume.block_size = static_cast<std::uint16_t>(blocks.block_size);
    }
    return space;
}

void close_disk(disk_state& disk, std::uint32_t stream_bytes) {
    sync_volume(disk);
    medium::close(disk.medium, stream_bytes);
}

void release_disk(disk_state& disk) { medium::release(disk.medium); }

namespace {

void show_step(const char* text, unsigned value) { trace_step(text, value); }

int start_archive_file(disk_state& disk, std::int32_t free_space) {
    trace_point(618);
    medium::medium& m = disk.medium;
    const APIRET rc = medium::create_archive_file(m, disk.archive_name, initial_archive_size(free_space));
    if (rc != NO_ERROR) {
        disk_note_with_code("Error opening archive file", static_cast<std::int32_t>(rc));
        return -1;
    }
    if (disk.disk_number == 1) {
        show_step("DosQueryFileInfo", medium::archive_file_stamp(m, disk.stamp_date, disk.stamp_time));
        show_step("secs", (disk.stamp_time & 0x1F) * 2u);
        show_step("mins", (disk.stamp_time >> 5) & 0x3F);
        show_step("hours", disk.stamp_time >> 11);
        show_step("day", disk.stamp_date & 0x1F);
        show_step("month", (disk.stamp_date >> 5) & 0x0F);
        show_step("year", disk.stamp_date >> 9);
    }
    trace_point(660);
    return 0;
}

int start_raw_disk(disk_state& disk) {
    trace_point(185);
    if (disk.disk_number == 1) {
        DATETIME now{};
        DosGetDateTime(&now);
        disk.stamp_time = static_cast<FTIME>((now.hours << 11) | (now.minutes << 5) | (now.seconds / 2));
        disk.stamp_date = static_cast<FDATE>(((now.year - 1980) << 9) | (now.month << 5) | now.day);
    }
    sync_volume(disk);
    return medium::start_raw_disk(disk.medium);
}

}  // namespace

std::int32_t next_disk(disk_state& disk, block_state& blocks, const char* suffix) {
    close_disk(disk, blocks.disk_bytes);
    ++disk.disk_number;
    disk.tries_not_ready = 0;
    set_archive_name(disk.archive_name, static_cast<unsigned>(disk.disk_number));
    // /K deletes files only on removable media, and never on raw disks.
    if (disk.disk_number == 1 && disk.kill_all && (disk.raw_mode || check_removable(disk)))
        disk.kill_all = false;

    clear_prompt_row();
    clear_disk_row();
    prompt_state prompt;
    build_prompt(disk, prompt, suffix, "\r");
    blocks.disk_bytes = 0;
    int delete_pending = disk.kill_all ? 1 : 0;
    std::int32_t space = 0;

    for (;;) {
        trace_point(833);
        close_disk(disk, blocks.disk_bytes);
        char answer = '\r';
        if (disk.go) {
            disk.go = false;
            note_first_medium_taken(disk);
        } else if (!answer_without_key(disk, false)) {
            DosBeep(400, 250);
            answer = prompt_choice(prompt.text, prompt.keys);
        }
        if (delete_pending == -1) {
            delete_pending = answer == 'd' ? 1 : 0;
            answer = '\r';
        }
        const int delete_now = delete_pending;
        delete_pending = disk.kill_all ? 1 : 0;
        clear_prompt_row();
        clear_disk_row();
        build_prompt(disk, prompt, "", "\r");

        trace_point(860);
        space = open_disk(disk, blocks);
        trace_point(865);
        if (space == -static_cast<std::int32_t>(ERROR_WRITE_PROTECT)) {
            set_disk_note("Disk is write protected");
            continue;
        }
        if (space < 0) {
            if (disk.raw_mode || text_of(disk.options->format_program)[0] == '\0') {
                note_disk_error(disk, "Error reading floppy disk", -space);
                continue;
            }
            set_disk_note("Running format program");
            if (run_format_program(disk)) space = probe_free_space(disk);
            if (space < 0) {
                disk_note_with_code("Error formatting disk", -space);
                continue;
            }
            clear_prompt_row();
            clear_disk_row();
        }

        const bool allow_delete = answer == 'd' || disk.options->delete_first;
        const int identity = identify_disk(disk, allow_delete);
        trace_point(896);
        if (identity == DISK_OLD_SET || identity == DISK_OLD_VERSION) {
            build_prompt(disk, prompt, "or D to delete old backups", "\rd");
            continue;
        }
        if (identity == DISK_ACTIVE) continue;

        trace_point(910);
        if (delete_now == 1) {
            trace_point(913);
            kill_all_files(disk);
            trace_point(915);
        }
        // A raw disk keeps the capacity found when the drive was opened:
        // opening it again would forget that the disk must be formatted.
        if (!disk.raw_mode) space = probe_free_space(disk);
        if (space < 0) {
            note_disk_error(disk, "Error reading floppy disk", -space);
            continue;
        }
        trace_point(926);
        if (space < MIN_DISK_SPACE) {
            set_disk_note("Not enough space on disk");
            if (delete_now != 1 && may_delete_files(disk)) {
                delete_pending = -1;
                build_prompt(disk, prompt, "or D to delete existing files", "\rd");
            }
            continue;
        }
        const int opened = disk.raw_mode ? start_raw_disk(disk) : start_archive_file(disk, space);
        trace_point(944);
        if (opened == 0) break;
    }

    trace_point(949);
    clear_prompt_row();
    show_disk_line(disk_text(disk), disk.stamp_date, disk.stamp_time);
    show_medium_taken(disk);
    if (disk.medium.format_state != 0) set_disk_note("Formatting while copying");
    blocks.blocks_on_disk = 0;
    progress_start(static_cast<unsigned>(space / blocks.block_size));
    return space;
}

}  // namespace backup
