// Asking for the next disk of the set: the prompt, recognition, the set and
// sequence checks with restart from a disk out of order, opening its stream.
#include <cstdio>

#include "common/archive_name.h"
#include "common/disk_prompt.h"
#include "setread/reader_internal.h"

namespace setread {

namespace {

// One disk asked for: the prompt and the keys it takes.
struct disk_request {
    char prompt[160] = {};
    const char* keys = "\r";
    char answer = '\r';
    bool restart = false;
};

void set_prompt(const set_reader& reader, disk_request& request, const char* suffix, const char* keys) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", reader.expected_disk % 1000);
    build_disk_prompt_text(request.prompt, sizeof request.prompt, reader.settings.prompt_word, digits,
                           reader.settings.drive_letter, suffix);
    request.keys = keys;
}

void clear_prompt(const set_reader& reader) {
    const disk_hooks& hooks = reader.hooks.disk;
    if (hooks.clear_prompt != nullptr) hooks.clear_prompt(hooks.medium.context);
}

void take_set(const set_reader& reader) {
    const disk_hooks& hooks = reader.hooks.disk;
    if (hooks.set_taken != nullptr) hooks.set_taken(hooks.medium.context, reader.expected_set);
}

// The first prompt for the next disk of the set.
void begin_request(set_reader& reader, disk_request& request) {
    const disk_hooks& hooks = reader.hooks.disk;
    release_disk(reader);
    ++reader.expected_disk;
    reader.tries_not_ready = 0;
    set_archive_number(reader, reader.expected_disk);
    clear_prompt(reader);
    if (hooks.clear_disk_row != nullptr) hooks.clear_disk_row(hooks.medium.context);
    set_prompt(reader, request, "", "\r");
    if (hooks.beep != nullptr) hooks.beep(hooks.medium.context);
}

// The disk is in the drive: /G, the drive's list, the default answer or
// the user's key. False when no key will come (the run ends).
bool wait_for_disk(set_reader& reader, disk_request& request) {
    const disk_hooks& hooks = reader.hooks.disk;
    request.answer = '\r';
    if (reader.go) {
        reader.go = false;
        reader.default_taken = true;
    } else if (take_medium_from_list(reader) || take_default_answer(reader)) {
        // The medium is in the drive without a key.
    } else if (no_key_will_come(reader)) {
        fatal(reader, unattended_stop_text(reader));
        return false;
    } else {
        request.answer = hooks.ask_for_disk(hooks.medium.context, request.prompt, request.keys);
    }
    clear_prompt(reader);
    set_prompt(reader, request, "", "\r");
    return true;
}

// The disk found is the one expected, or R restarts from it; otherwise the
// user is told why and asked again.
bool in_sequence(set_reader& reader, disk_request& request, int found) {
    if (reader.first_disk) {
        // Any set may come first.
        reader.expected_set = reader.found.stamp;
        take_set(reader);
    }
    const bool same_set = reader.found.stamp == reader.expected_set;
    if (found == reader.expected_disk && same_set) {
        request.restart = false;
        return true;
    }
    if (request.answer == 'r') {
        set_archive_number(reader, found);
        request.restart = true;
        return true;
    }
    disk_note(reader, !same_set ? "Wrong ZARNSAV set" : "Disk out of sequence");
    set_prompt(reader, request, "or R to restart from this disk", "\rr");
    return false;
}

// The disk is taken: its stream is opened from the start.
void accept_disk(set_reader& reader, const disk_request& request) {
    clear_prompt(reader);
    note_medium_taken(reader);
    reader.first_disk = false;
    reader.bytes_read_on_disk = 0;
    reader.last_block = false;
    if (request.restart) {
        reader.expected_disk = digits_value(reader.found.digits);
        reader.expected_set = reader.found.stamp;
        take_set(reader);
    }
}

}  // namespace

void set_archive_number(set_reader& reader, int disk_number) {
    set_archive_name(reader.archive_name, static_cast<unsigned>(disk_number % 1000));
}

bool mount_next_disk(set_reader& reader, bool& stopped) {
    stopped = false;
    disk_request request;
    begin_request(reader, request);
    for (;;) {
        if (!wait_for_disk(reader, request)) {
            stopped = true;
            return false;
        }
        const int found = recognise_disk(reader);
        if (found < 0) {
            stopped = true;
            return false;
        }
        if (found == 0) {
            note_drive_cause(reader);
            continue;
        }
        if (!in_sequence(reader, request, found)) continue;
        reader.bytes_left_on_disk = reader.found.stream_bytes;
        if (open_disk_stream(reader) == NO_ERROR) break;
        disk_note(reader, "Error opening archive file");
    }
    accept_disk(reader, request);
    return request.restart;
}

}  // namespace setread
