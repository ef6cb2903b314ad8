// What the disk in the drive holds: archive files of a set (file mode) or a
// volume header (raw mode), of the set being written or of another; old
// backups are deleted when the user allowed it.
#include <string>

#include "backup/disk.h"
#include "backup/options.h"
#include "common/archive_name.h"
#include "common/format.h"
#include "screen/screen.h"

namespace backup {

namespace {

void delete_found_file(disk_state& disk) {
    trace_point(696);
    std::string path(disk.archive_name, 2);
    path += disk.search.name;
    DosDelete(path.c_str());
}

bool of_this_set(const disk_state& disk, std::uint16_t date, std::uint16_t time) {
    return disk.disk_number > 1 &&
           set_stamp_value(date, time) == set_stamp_value(disk.stamp_date, disk.stamp_time) &&
           !disk.options->no_set_check;
}

// The disk line for a backup disk found; in the /A search the disk number
// is taken from it, otherwise the note says whose disk it is.
void show_found_disk(disk_state& disk, const char* digits, std::uint16_t date, std::uint16_t time,
                     const char* note) {
    const int shown = show_disk_line(digits, date, time);
    if (disk.disk_number == UNKNOWN_DISK_NUMBER) {
        disk.disk_number = shown;
        set_archive_name(disk.archive_name, static_cast<unsigned>(shown));
    } else {
        set_disk_note(note);
    }
}

int identify_file_disk(disk_state& disk, bool allow_delete) {
    trace_point(708);
    clear_disk_row();
    int result = DISK_NEW;
    medium::archive_search& search = disk.search;
    if (medium::find_archive_file(search)) {
        const char* digits = medium::found_digits(search);
        if (of_this_set(disk, search.date, search.time)) {
            trace_point(717);
            show_found_disk(disk, digits, search.date, search.time, "Active backup disk");
            result = DISK_ACTIVE;
        } else if (allow_delete) {
            trace_point(728);
            do delete_found_file(disk);
            while (medium::find_archive_file(search));
            result = DISK_CLEARED;
        } else {
            trace_point(739);
            show_found_disk(disk, digits, search.date, search.time, "Old backup disk");
            result = DISK_OLD_SET;
        }
    }
    trace_point(748);
    medium::end_archive_search(search);
    return result;
}

int identify_raw_disk(disk_state& disk, bool allow_delete) {
    medium::medium& m = disk.medium;
    trace_point(295);
    clear_disk_row();
    medium::check_track_table(m);

    trace_point(311);
    medium::volume_header& header = disk.found;
    if (!medium::read_volume_header(m, header)) {
        trace_point(314);
        medium::must_format(m);
        return DISK_NEW;
    }
    trace_point(319);
    const bool searching = disk.disk_number == UNKNOWN_DISK_NUMBER;
    if (!searching && !medium::names_base(header, disk.archive_name + 2)) return DISK_NEW;

    if (header.marker == VOLUME_MARKER) {
        // Only a header whose name ends in three digits names a disk number.
        if (!medium::names_disk(header)) return DISK_NEW;
        const bool same_set = of_this_set(disk, header.stamp_date, header.stamp_time);
        if (!same_set && allow_delete) return DISK_CLEARED;
        const int shown = show_disk_line(medium::disk_digits(header), header.stamp_date, header.stamp_time);
        trace_point(same_set ? 337 : 349);
        if (searching) {
            disk.disk_number = shown;
            set_archive_name(disk.archive_name, static_cast<unsigned>(shown));
        } else {
            set_disk_note(same_set ? "Active backup disk" : "Old backup disk");
        }
        return same_set ? DISK_ACTIVE : DISK_OLD_SET;
    }
    if (header.marker == OLD_VOLUME_MARKER) {
        if (allow_delete) return DISK_CLEARED;
        set_disk_note("Zarnsav 1.4 disk");
        return DISK_OLD_VERSION;
    }
    return DISK_NEW;
}

}  // namespace

int identify_disk(disk_state& disk, bool allow_delete) {
    return disk.raw_mode ? identify_raw_disk(disk, allow_delete) : identify_file_disk(disk, allow_delete);
}

}  // namespace backup
