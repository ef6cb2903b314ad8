#include "restore/file_restore.h"

#include <cstdio>
#include <cstring>

#include "common/crc.h"
#include "common/format.h"
#include "common/patterns.h"
#include "restore/stored_name.h"
#include "restore/unix_restore.h"

namespace restore {

namespace {

// Largest EA part taken from a stream; anything longer is damage, and
// must not make the program ask for gigabytes.
constexpr std::uint32_t MAX_EA_PART = 16u << 20;
constexpr std::uint32_t EMPTY_EA_LENGTH = 4;

bool is_directory_type(std::uint8_t type) { return type == REC_DIR || type == REC_DIR_EA; }

// Ends the entry's file: the existing one of verify mode is closed; the
// new file of a restore is removed, the file under its name left as it was.
void close_target_file(file_restore& restore) {
    if (restore.file_verify_only) {
        if (restore.target == target_kind::file) DosClose(restore.handle);
        restore.handle = 0;
        restore.target = target_kind::none;
    } else {
        discard_new_file(restore);
    }
    restore.io_start = restore.io_fill = 0;
}

// A write or verify failure ends the entry early.
int fail_entry(file_restore& restore, const char* message, std::uint32_t return_code, bool verify_error) {
    note_file_error(*restore.results);
    report_file_result(restore, message, return_code);
    if (verify_error) {
        ++restore.results->verify_errors;
        restore.ui->show_verify_errors(restore.results->verify_errors);
    }
    close_target_file(restore);
    return 1;
}

// Writes out what the write-behind buffer holds; 0 or the failing code.
std::uint32_t flush_writes(file_restore& restore) {
    const std::uint32_t pending = restore.io_fill;
    restore.io_fill = 0;
    if (pending == 0) return NO_ERROR;
    reserve_ahead(restore, pending);
    ULONG written = 0;
    const APIRET rc = DosWrite(restore.handle, restore.io_buffer, pending, &written);
    if (rc != NO_ERROR) return rc;
    if (written != pending) return ERROR_DISK_FULL;  // a short write: the disk is full
    restore.bytes_written += written;
    return NO_ERROR;
}

int write_data(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count) {
    while (count > 0) {
        std::uint32_t room = FILE_BUFFER_SIZE - restore.io_fill;
        if (room == 0) {
            const std::uint32_t rc = flush_writes(restore);
            if (rc != NO_ERROR) return fail_entry(restore, "Write error", rc, false);
            room = FILE_BUFFER_SIZE;
        }
        const std::uint32_t n = count < room ? count : room;
        std::memcpy(restore.io_buffer + restore.io_fill, bytes, n);
        restore.io_fill += n;
        bytes += n;
        count -= n;
    }
    return 0;
}

int verify_data(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count) {
    while (count > 0) {
        if (restore.io_start == restore.io_fill) {
            ULONG got = 0;
            const APIRET rc = DosRead(restore.handle, restore.io_buffer, FILE_BUFFER_SIZE, &got);
            if (rc != NO_ERROR) return fail_entry(restore, "Read error", rc, true);
            if (got == 0) return fail_entry(restore, "Verify error", 0, true);
            restore.io_start = 0;
            restore.io_fill = got;
        }
        const std::uint32_t available = restore.io_fill - restore.io_start;
        const std::uint32_t n = count < available ? count : available;
        if (std::memcmp(restore.io_buffer + restore.io_start, bytes, n) != 0)
            return fail_entry(restore, "Verify error", 0, true);
        restore.io_start += n;
        bytes += n;
        count -= n;
    }
    return 0;
}

// Verify mode: true when the existing file holds more than was compared.
bool existing_file_longer(file_restore& restore) {
    if (restore.io_start < restore.io_fill) return true;
    std::uint8_t probe = 0;
    ULONG got = 0;
    return DosRead(restore.handle, &probe, 1, &got) == NO_ERROR && got > 0;
}

// Closes a restored file whose data are whole: writes what is pending,
// cuts the file to what was written (a header may claim more), gives it
// its time and the target's name. False after a write error or a failed
// move, which has been reported; the file under the name stays as it was.
bool close_restored_file(file_restore& restore) {
    std::uint32_t rc = flush_writes(restore);
    if (rc != NO_ERROR) {
        fail_entry(restore, "Write error", rc, false);
        return false;
    }
    if (restore.bytes_written != restore.stored_size || restore.reserved_to > restore.bytes_written)
        DosSetFileSizeL(restore.handle, static_cast<LONGLONG>(restore.bytes_written));
    finish_new_file(restore);
    restore.io_start = restore.io_fill = 0;
    rc = put_new_file_in_place(restore);
    if (rc != NO_ERROR) {
        note_file_error(*restore.results);
        report_file_result(restore, "Not created", rc);
        return false;
    }
    return true;
}

// The question of interactive mode, by entry kind and verify mode.
const char* interactive_question(bool directory, bool verify, const char** keys) {
    *keys = verify ? "yn" : "ynv";
    if (directory)
        return verify ? "Verify this directory exists (y/n)" : "Restore this directory (y, n or v to verify only)";
    return verify ? "Verify this file (y/n)" : "Restore this file (y, n or v to verify only)";
}

// The drive the set is read from is read-only to the restore: nothing is
// written there (an entry named A:\ZARNPACK.001 would overwrite the set).
bool on_drive_being_read(const restore_options& options, const char* target) {
    char drive = 0;
    if (target[0] != 0 && target[1] == ':') {
        drive = target[0];
    } else {
        ULONG current = 0;
        if (DosQueryCurrentDisk(&current, nullptr) != NO_ERROR || current < 1 || current > 26) return false;
        drive = static_cast<char>('A' + current - 1);
    }
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(drive) == upper(options.drive_letter);
}

}  // namespace

void report_open_failure(file_restore& restore, int outcome, std::uint32_t rc) {
    note_file_error(*restore.results);
    const char* message = "Not created";
    if (outcome == OUTCOME_NOT_FOUND) {
        message = "Not found";
        ++restore.results->verify_errors;
        restore.ui->show_verify_errors(restore.results->verify_errors);
    } else if (outcome == OUTCOME_INVALID_PATH) {
        message = "Invalid path";
    } else if (outcome == static_cast<int>(ERROR_OPEN_FAILED)) {
        message = "File exists";
    } else if (outcome == static_cast<int>(ERROR_DISK_FULL)) {
        message = "Disk full";
    }
    report_file_result(restore, message, rc);
    restore.target = target_kind::none;
}

namespace {

// An entry that lost data on the way is not kept: a partial file under its
// own name would pass for the backed-up one. In verify mode the existing file
// is only closed.
void drop_cut_entry(file_restore& restore) {
    close_target_file(restore);
    note_file_error(*restore.results);
    report_file_result(restore, "Incomplete file", 0);
}

void report_lost_entries(file_restore& restore, const char* where) {
    restore.entries_lost = false;
    char line[NAME_BUFFER_SIZE + 64];
    std::snprintf(line, sizeof line, "Entries may be lost %s", where);
    restore.ui->add_name_line(line);
    restore.ui->log_line(0, line);
    note_file_error(*restore.results);
}

int sink_begin(void* context, const std::uint8_t* record, std::uint32_t& ea_remaining) {
    return begin_file(*static_cast<file_restore*>(context), record, ea_remaining);
}
int sink_take_ea(void* context, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& ea_remaining) {
    return take_ea_bytes(*static_cast<file_restore*>(context), bytes, count, ea_remaining);
}
int sink_write(void* context, const std::uint8_t* bytes, std::uint32_t count) {
    return write_file_data(*static_cast<file_restore*>(context), bytes, count);
}
void sink_end(void* context, std::uint16_t expected_crc) {
    end_file(*static_cast<file_restore*>(context), expected_crc);
}
void sink_data_lost(void* context) { note_data_lost(*static_cast<file_restore*>(context)); }

// An outcome decided without opening anything: a refused name, nothing to
// verify, a file where a directory is to go or the other way round. False
// when the entry goes on to be opened (the note on an existing file that
// may not be replaced is shown meanwhile).
bool decided_without_opening(const file_restore& restore, bool safe, int existing, unsigned allowed, bool directory,
                             int* outcome, std::uint32_t* rc) {
    if (!safe) {
        *outcome = OUTCOME_INVALID_PATH;
        return true;
    }
    if (existing == EXISTS_NOTHING && restore.options->verify_only) {
        *outcome = OUTCOME_NOT_FOUND;
        *rc = ERROR_FILE_NOT_FOUND;
        return true;
    }
    if (existing == EXISTS_KIND_CONFLICT) {
        *outcome = static_cast<int>(ERROR_ACCESS_DENIED);  // reported as "Not created"
        *rc = directory ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        return true;
    }
    if (existing >= EXISTS_NOT_MORE_RECENT && allowed == 0) {
        if ((existing & EXISTS_HIDDEN_OR_SYSTEM) != 0)
            restore.ui->set_disk_note("Hidden or system file");
        else if ((existing & EXISTS_MORE_RECENT) != 0)
            restore.ui->set_disk_note("More recent file");
    }
    return false;
}

// Asks what the options want asked and opens or creates the target: the
// outcome (0: opened); *skipped when the user skipped the entry.
int ask_and_open(file_restore& restore, bool directory, int existing, unsigned allowed, std::uint32_t* rc,
                 bool* skipped) {
    const restore_options& options = *restore.options;
    const restore_ui& ui = *restore.ui;
    const bool file_exists = existing > EXISTS_DIRECTORY;
    int outcome = 0;
    if (options.interactive && !options.verify_only && file_exists && allowed == 0) {
        outcome = static_cast<int>(ERROR_OPEN_FAILED);
        *rc = ERROR_OPEN_FAILED;
    } else {
        if (options.interactive) {
            const char* keys = nullptr;
            const char* question = interactive_question(directory, options.verify_only, &keys);
            const char answer = ui.prompt_choice(question, keys);
            ui.clear_prompt_row();
            if (answer == 'n') {
                ui.set_name_note("Skipped");
                *skipped = true;
                return 0;
            }
            if (answer == 'v') restore.file_verify_only = true;
        }
        outcome = open_target(restore, restore.target_name, allowed, directory, file_exists, *rc);
    }
    if ((options.overwrite_mode & OVERWRITE_QUERY) != 0 && outcome == static_cast<int>(ERROR_OPEN_FAILED)) {
        if (ui.prompt_choice("File exists - overwrite (y/n)", "yn") == 'y')
            outcome = open_target(restore, restore.target_name, 1, directory, file_exists, *rc);
    }
    return outcome;
}

// Looks at what stands at the target, asks what the options want asked,
// and opens or creates the target; false when the entry is dropped (its
// result reported, or skipped by the user).
bool take_target(file_restore& restore, bool directory, bool safe) {
    int outcome = 0;
    std::uint32_t rc = 0;
    const int existing = safe ? classify_existing(restore, restore.target_name, directory) : EXISTS_NOTHING;
    const unsigned allowed = overwrite_allowed(existing, restore.options->overwrite_mode);
    if (!decided_without_opening(restore, safe, existing, allowed, directory, &outcome, &rc)) {
        bool skipped = false;
        outcome = ask_and_open(restore, directory, existing, allowed, &rc, &skipped);
        if (skipped) return false;
    }
    restore.ui->set_disk_note("");
    if (outcome != 0) {
        report_open_failure(restore, outcome, rc);
        return false;
    }
    record_to_open_file(restore);
    return true;
}

// The stored name, bounded by its length field and the payload.
void read_stored_name(const std::uint8_t* payload, std::uint32_t payload_length, char* name, std::size_t size) {
    const std::uint32_t name_length = entry::name_length(payload);
    const std::uint32_t name_room = payload_length - ENTRY_HEADER_SIZE;
    const std::uint32_t name_limit = name_length < name_room ? name_length : name_room;
    std::uint32_t n = 0;
    while (n < name_limit && n + 1 < size && payload[ENTRY_HEADER_SIZE + n] != 0) {
        name[n] = static_cast<char>(payload[ENTRY_HEADER_SIZE + n]);
        ++n;
    }
    name[n] = 0;
}

// Whether the entry is to be restored: its name shown, selection and the
// drive being read asked; *safe says whether its name may be used.
bool entry_wanted(file_restore& restore, const char* plain, bool usable, bool directory, bool* safe) {
    const restore_options& options = *restore.options;
    if (options.to_current_directory && directory) return false;
    *safe = cut_target_name(options, plain, restore.target_name, restore.display_name, NAME_BUFFER_SIZE) && usable;
    restore.ui->add_name_line(restore.display_name);
    if (!match_list(options.selection, plain)) {
        restore.ui->set_name_note("Skipped");
        return false;
    }
    restore.results->name_matched = true;
    if (*safe && !options.verify_only && on_drive_being_read(options, restore.target_name)) {
        note_file_error(*restore.results);
        report_file_result(restore, "Not restored: on the drive being read", 0);
        return false;
    }
    return true;
}

// The EA part follows the name; its first 32 bits are its length. 1 when
// there is none to take.
int start_ea_part(file_restore& restore, const std::uint8_t* payload, std::uint32_t payload_length,
                  std::uint32_t& ea_remaining) {
    const std::uint32_t ea_start = ENTRY_HEADER_SIZE + entry::name_length(payload);
    if (ea_start > payload_length || payload_length - ea_start < 4) return 1;
    const std::uint32_t ea_length = get_u32(payload + ea_start);
    if (ea_length < EMPTY_EA_LENGTH || ea_length > MAX_EA_PART) return 1;
    ea_remaining = ea_length;
    prepare_ea_buffer(restore, ea_length);
    if (run_stopped(*restore.results)) return 1;
    return take_ea_bytes(restore, payload + ea_start, payload_length - ea_start, ea_remaining);
}

}  // namespace

void start_file_restore(file_restore& restore, const restore_options& options, const restore_ui& ui,
                        run_results& results, std::uint8_t* io_buffer) {
    restore.options = &options;
    restore.ui = &ui;
    restore.results = &results;
    restore.io_buffer = io_buffer;
}

entry_sink file_restore_sink(file_restore& restore) {
    return {
        .context = &restore,
        .begin_file = sink_begin,
        .take_ea_bytes = sink_take_ea,
        .write_file_data = sink_write,
        .end_file = sink_end,
        .data_lost = sink_data_lost,
    };
}

void note_data_lost(file_restore& restore) {
    restore.entries_lost = true;
    if (restore.target == target_kind::file) restore.entry_cut = true;
}

void finish_set(file_restore& restore, bool end_record_seen) {
    if (!end_record_seen) note_data_lost(restore);
    if (restore.entry_cut && restore.target == target_kind::file) drop_cut_entry(restore);
    restore.entry_cut = false;
    close_open_target(restore);
    finish_directories(restore);
    if (restore.entries_lost) report_lost_entries(restore, "at the end of the set");
}

void close_open_target(file_restore& restore) {
    if (restore.target == target_kind::file && !restore.file_verify_only)
        drop_cut_entry(restore);
    else
        close_target_file(restore);
}

void report_file_result(file_restore& restore, const char* message, std::uint32_t return_code) {
    restore.result_shown = true;
    restore.ui->set_name_note(message);
    char line[NAME_BUFFER_SIZE + 64];
    std::snprintf(line, sizeof line, "%s %s", restore.display_name, message);
    restore.ui->log_line(return_code, line);
}

int begin_file(file_restore& restore, const std::uint8_t* record, std::uint32_t& ea_remaining) {
    const std::uint8_t* payload = record::payload(record);
    const std::uint32_t payload_length = record::payload_length(record);
    const std::uint8_t type = record::type(record);
    const bool directory = is_directory_type(type);
    ea_remaining = 0;

    end_file(restore, payload_length >= ENTRY_HEADER_SIZE ? entry::prev_data_crc(payload) : 0);
    restore.result_shown = false;
    if (payload_length < ENTRY_HEADER_SIZE) return 1;  // no entry header: nothing to act on

    char stored_name[NAME_BUFFER_SIZE];
    read_stored_name(payload, payload_length, stored_name, sizeof stored_name);
    // Every name is asked whether it may be used, in every mode; selection,
    // the cut and the screen take its plain form.
    char plain[NAME_BUFFER_SIZE];
    const bool usable = plain_stored_name(stored_name, plain, sizeof plain);
    if (restore.entries_lost) {
        char where[NAME_BUFFER_SIZE + 8];
        std::snprintf(where, sizeof where, "before %s", plain);
        report_lost_entries(restore, where);
    }
    bool safe = false;
    if (!entry_wanted(restore, plain, usable, directory, &safe)) return 1;

    restore.stored_size = entry::size(payload);
    restore.stored_date = entry::date(payload);
    restore.stored_time = entry::time(payload);
    restore.file_verify_only = restore.options->verify_only;
    restore.bytes_written = 0;
    take_entry_record(restore, payload, payload_length, type);

    if (restore.link_entry && !directory) {
        if (!begin_link(restore, safe)) return 1;
    } else if (!take_target(restore, directory, safe)) {
        return 1;
    }
    ++restore.file_count;
    restore.ui->show_files(restore.file_count);
    if (type == REC_DIR || type == REC_EMPTY_FILE) return 0;
    return start_ea_part(restore, payload, payload_length, ea_remaining);
}

int write_file_data(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count) {
    restore.data_crc = crc_add(restore.data_crc, bytes, static_cast<std::int32_t>(count));
    if (restore.target == target_kind::link) return take_link_data(restore, bytes, count);
    if (restore.target != target_kind::file) return 1;
    const int result = restore.file_verify_only ? verify_data(restore, bytes, count)
                                                : write_data(restore, bytes, count);
    if (result != 0) return result;
    restore.bytes_restored += count;
    restore.ui->show_bytes_out(restore.bytes_restored);
    return 0;
}

void end_file(file_restore& restore, std::uint16_t expected_crc) {
    // Whole after all when both its data CRC agrees and its EA part was
    // all taken: the data given up came after its end.
    const bool eas_whole = restore.eas.ea_fill >= restore.eas.ea_length;
    const bool cut = restore.entry_cut && (expected_crc != restore.data_crc || !eas_whole);
    restore.entry_cut = false;
    if (cut && restore.target == target_kind::file) drop_cut_entry(restore);
    bool had_target = restore.target != target_kind::none;
    if (restore.target == target_kind::link) finish_link(restore);
    const bool crc_agrees = expected_crc == restore.data_crc;
    if (restore.target == target_kind::file) {
        if (!crc_agrees && !restore.file_verify_only) {
            close_target_file(restore);  // the file under its name stays as it was
        } else if (restore.file_verify_only) {
            if (existing_file_longer(restore)) {
                note_file_error(*restore.results);
                report_file_result(restore, "Verify error", 0);
                ++restore.results->verify_errors;
                restore.ui->show_verify_errors(restore.results->verify_errors);
            }
            close_target_file(restore);
        } else if (!close_restored_file(restore)) {
            had_target = false;  // the write error is the entry's result; the file is gone
        }
    }
    restore.target = target_kind::none;
    if (had_target) {
        if (!crc_agrees) {
            report_file_result(restore, "CRC error", 0);
            ++restore.results->crc_errors;
            restore.ui->show_crc_errors(restore.results->crc_errors);
            note_file_error(*restore.results);
        } else if (!restore.result_shown) {
            restore.ui->set_name_note(restore.file_verify_only ? "Verified OK" : "Restored OK");
        }
    }
    restore.data_crc = 0;
    restore.result_shown = false;
}

}  // namespace restore
