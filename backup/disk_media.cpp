// A disk prompt answered without a key: the next medium of the drive's list
// of media, or, when no key will come (standard input not a terminal and
// at its end), the first disk as it is in the drive; a disk that nothing
// can supply then ends the run with a message naming the drive and the
// disk.
#include <cstdio>

#include "backup/disk.h"
#include "backup/options.h"
#include "backup/text_field.h"
#include "common/disk_prompt.h"
#include "screen/screen.h"

namespace backup {

namespace {

// The list's next medium (its first for the first prompt of the run); false
// when the drive has no list or the list is used up.
bool take_next_medium(disk_state& disk) {
    const char drive = disk.options->drive_letter;
    if (os2_media_count(drive) < 2) return false;
    const int next = os2_media_current(drive) + (disk.media_started ? 1 : 0);
    disk.media_started = true;
    char path[260];
    if (!os2_media_insert(drive, next) || !os2_media_path(drive, next, path, sizeof path)) return false;
    std::snprintf(disk.medium_text, sizeof disk.medium_text, "Drive %c: %s", drive, path);
    log_line(0, disk.medium_text);  // the disk row shows it
    return true;
}

}  // namespace

void show_medium_taken(disk_state& disk) {
    if (disk.medium_text[0] != 0) set_disk_note(disk.medium_text);
    disk.medium_text[0] = 0;
}

void note_first_medium_taken(disk_state& disk) {
    disk.media_started = true;
    disk.default_taken = true;
}

bool answer_without_key(disk_state& disk, bool last_disk) {
    if (take_next_medium(disk)) return true;
    if (!disk.options->unattended) return false;
    // Keys from a pipe for a drive that stays not ready would only repeat
    // the prompt.
    if (disk.tries_not_ready < MAX_TRIES_NOT_READY && !os2_input_at_end()) return false;
    if (!disk.default_taken && os2_media_count(disk.options->drive_letter) < 2 &&
        (last_disk || disk.disk_number == 1)) {
        disk.default_taken = true;
        return true;
    }
    char text[128];
    if (last_disk)
        std::snprintf(text, sizeof text, "No medium with the last backup %s in drive %c:, and no terminal to ask for one",
                      text_of(disk.options->prompt_word), disk.options->drive_letter);
    else
        std::snprintf(text, sizeof text, "No medium left for %s %3.3s in drive %c:, and no terminal to ask for one",
                      text_of(disk.options->prompt_word), disk_text(disk), disk.options->drive_letter);
    fatal_error(0, text);
}

void note_disk_error(disk_state& disk, const char* text, std::int32_t code) {
    disk_note_with_code(text, code);
    char cause[300];
    if (!os2_drive_cause(disk.options->drive_letter, cause, sizeof cause)) return;
    ++disk.tries_not_ready;
    note_line(cause);
}

}  // namespace backup
