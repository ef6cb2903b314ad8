// Asking for the next disk of the set: the prompt, recognition, the set and
// sequence checks with restart from a disk out of order, opening its stream.
#include <cstdio>

#include "common/archive_name.h"
#include "setread/set_reader.h"

namespace setread {

namespace {

void build_prompt(const set_reader& reader, const char* suffix, char* out, std::size_t size) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", reader.expected_disk % 1000);
    std::snprintf(out, size, "Insert %s %3.3s in drive %c: and press Return %.33s", reader.settings.prompt_word,
                  digits, reader.settings.drive_letter, suffix);
}

void clear_prompt(const set_reader& reader) {
    if (reader.hooks.clear_prompt != nullptr) reader.hooks.clear_prompt(reader.hooks.context);
}

void take_set(const set_reader& reader) {
    if (reader.hooks.set_taken != nullptr) reader.hooks.set_taken(reader.hooks.context, reader.expected_set);
}

}  // namespace

void set_archive_number(set_reader& reader, int disk_number) {
    set_archive_name(reader.archive_name, static_cast<unsigned>(disk_number % 1000));
}

bool mount_next_disk(set_reader& reader, bool& stopped) {
    const reader_hooks& hooks = reader.hooks;
    stopped = false;
    release_disk(reader);
    ++reader.expected_disk;
    reader.tries_not_ready = 0;
    set_archive_number(reader, reader.expected_disk);

    clear_prompt(reader);
    if (hooks.clear_disk_row != nullptr) hooks.clear_disk_row(hooks.context);
    char prompt[160];
    build_prompt(reader, "", prompt, sizeof prompt);
    if (hooks.beep != nullptr) hooks.beep(hooks.context);

    const char* keys = "\r";
    bool restart = false;
    for (;;) {
        char answer = '\r';
        if (reader.go) {
            reader.go = false;
            reader.default_taken = true;
        } else if (take_medium_from_list(reader) || take_default_answer(reader)) {
            // The medium is in the drive without a key.
        } else if (no_key_will_come(reader)) {
            hooks.fatal(hooks.context, unattended_stop_text(reader), 0);
            stopped = true;
            return false;
        } else {
            answer = hooks.ask_for_disk(hooks.context, prompt, keys);
        }
        clear_prompt(reader);
        build_prompt(reader, "", prompt, sizeof prompt);
        keys = "\r";

        const int found = recognise_disk(reader);
        if (found < 0) {
            stopped = true;
            return false;
        }
        if (found == 0) {
            note_drive_cause(reader);
            continue;
        }
        if (reader.first_disk) {
            // Any set may come first.
            reader.expected_set = reader.found_set;
            take_set(reader);
        }

        if (found == reader.expected_disk && reader.found_set == reader.expected_set) {
            restart = false;
        } else if (answer == 'r') {
            set_archive_number(reader, found);
            restart = true;
        } else {
            hooks.disk_note(hooks.context,
                            reader.found_set != reader.expected_set ? "Wrong ZARNSAV set" : "Disk out of sequence");
            build_prompt(reader, "or R to restart from this disk", prompt, sizeof prompt);
            keys = "\rr";
            continue;
        }

        reader.bytes_left_on_disk = reader.disk_stream_bytes;
        if (open_disk_stream(reader) != NO_ERROR) {
            hooks.disk_note(hooks.context, "Error opening archive file");
            continue;
        }
        break;
    }

    clear_prompt(reader);
    note_medium_taken(reader);
    reader.first_disk = false;
    reader.bytes_read_on_disk = 0;
    reader.last_block = false;
    if (restart) {
        reader.expected_disk = reader.found_disk;
        reader.expected_set = reader.found_set;
        take_set(reader);
    }
    return restart;
}

}  // namespace setread
