// What the disk found means to this run: a new disk, one cleared of an old
// set (its archive files deleted when the user allowed it), a disk of
// another set, or one of the set being written. The medium tells what the
// disk holds, in either mode alike.
#include "backup/disk.h"
#include "backup/options.h"
#include "common/archive_name.h"
#include "screen/screen.h"

namespace backup {

namespace {

bool of_this_set(const disk_state& disk, set_stamp stamp) {
    return disk.disk_number > 1 && stamp == disk.stamp && !disk.options->no_set_check;
}

// The disk line for a backup disk found; in the /A search the disk number
// is taken from it, otherwise the note says whose disk it is.
void show_found_disk(disk_state& disk, const medium::disk_found& found, const char* note) {
    const int shown = show_disk_line(found.digits, found.stamp.date, found.stamp.time);
    if (disk.disk_number == UNKNOWN_DISK_NUMBER) {
        disk.disk_number = shown;
        set_archive_name(disk.archive_name, static_cast<unsigned>(shown));
    } else {
        set_disk_note(note);
    }
}

int identity_of(disk_state& disk, const medium::disk_found& found, bool allow_delete) {
    switch (found.content) {
    case medium::disk_content::none:
    case medium::disk_content::unreadable: return DISK_NEW;
    case medium::disk_content::old_version:
        if (allow_delete) return DISK_CLEARED;
        set_disk_note("Zarnsav 1.4 disk");
        return DISK_OLD_VERSION;
    case medium::disk_content::backup: break;
    }
    const bool same_set = of_this_set(disk, found.stamp);
    if (!same_set && allow_delete) {
        medium::drop_found(disk.medium);
        return DISK_CLEARED;
    }
    show_found_disk(disk, found, same_set ? "Active backup disk" : "Old backup disk");
    medium::trace_found(disk.medium, same_set);
    return same_set ? DISK_ACTIVE : DISK_OLD_SET;
}

}  // namespace

int identify_disk(disk_state& disk, bool allow_delete) {
    clear_disk_row();
    medium::recognise(disk.medium, disk.found, disk.disk_number == UNKNOWN_DISK_NUMBER);
    const int identity = identity_of(disk, disk.found, allow_delete);
    medium::end_recognition(disk.medium);
    return identity;
}

}  // namespace backup
