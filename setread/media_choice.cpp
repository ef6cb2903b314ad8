// Choosing the medium for the next disk without a key: from the drive's list
// of media the one that holds the expected disk of the set, whatever the
// list's order; without a user, the first disk as it is in the drive, and a
// clear end when no medium holds the disk needed.
#include <cstdio>

#include "common/disk_prompt.h"
#include "setread/reader_internal.h"

namespace setread {

namespace {

void no_disk_found(void*, const char*, set_stamp) {}

// Recognises the disk in the drive without a word to the user: the scan of
// a list must not fill the screen and the log with every medium it tries.
// The medium uses the reader's disk hooks in place, so it falls quiet with
// them.
int recognise_quietly(set_reader& reader) {
    const reader_hooks saved = reader.hooks;
    reader.hooks = reader_hooks{};
    reader.hooks.disk.disk_found = no_disk_found;
    const int found = recognise_disk(reader);
    release_disk(reader);
    reader.hooks = saved;
    return found;
}

bool is_expected(const set_reader& reader, int found) {
    return found == reader.expected_disk && (reader.first_disk || reader.found.stamp == reader.expected_set);
}

}  // namespace

bool take_medium_from_list(set_reader& reader) {
    const char drive = reader.settings.drive_letter;
    const int count = os2_media_count(drive);
    if (count < 2) return false;
    reader.media_used.resize(static_cast<std::size_t>(count), false);
    for (int i = 0; i < count; ++i) {
        if (reader.media_used[static_cast<std::size_t>(i)] || !os2_media_insert(drive, i)) continue;
        if (!is_expected(reader, recognise_quietly(reader))) continue;
        reader.media_used[static_cast<std::size_t>(i)] = true;
        char path[260];
        if (!os2_media_path(drive, i, path, sizeof path)) path[0] = 0;
        std::snprintf(reader.medium_text, sizeof reader.medium_text, "Drive %c: %s", drive, path);
        return true;
    }
    return false;
}

bool take_default_answer(set_reader& reader) {
    if (reader.default_taken || !reader.first_disk || !no_key_will_come(reader)) return false;
    if (os2_media_count(reader.settings.drive_letter) > 1) return false;  // the list was searched
    reader.default_taken = true;
    return true;
}

const char* unattended_stop_text(set_reader& reader) {
    std::snprintf(reader.stop_text, sizeof reader.stop_text,
                  "No medium with %s %03d in drive %c:, and no terminal to ask for one", reader.settings.prompt_word,
                  reader.expected_disk % 1000, reader.settings.drive_letter);
    return reader.stop_text;
}

void note_drive_cause(set_reader& reader) {
    char cause[300];
    if (!os2_drive_cause(reader.settings.drive_letter, cause, sizeof cause)) return;
    ++reader.tries_not_ready;
    const disk_hooks& hooks = reader.hooks.disk;
    if (hooks.drive_cause != nullptr) hooks.drive_cause(hooks.medium.context, cause);
}

bool no_key_will_come(const set_reader& reader) {
    if (!reader.settings.unattended) return false;
    // Keys from a pipe for a drive that stays not ready would only repeat
    // the prompt.
    return reader.tries_not_ready >= MAX_TRIES_NOT_READY || os2_input_at_end();
}

void note_medium_taken(set_reader& reader) {
    const disk_hooks& hooks = reader.hooks.disk;
    if (reader.medium_text[0] != 0 && hooks.medium_taken != nullptr)
        hooks.medium_taken(hooks.medium.context, reader.medium_text);
    reader.medium_text[0] = 0;
}

}  // namespace setread
