/*
 * Gives restored objects their stored Linux mode and owner, and makes symbolic links.
 * take_entry_record comes first and leaves the decoded record in file_restore for the later steps.
 * A link then passes through begin_link, take_link_data and finish_link; a file gets its mode
 * through its open handle once it is finished; a directory is queued until finish_directories.
 * Verify mode compares with what exists and counts the differences instead. A mode or owner that
 * cannot be set is logged and counted as an EA error, and the run goes on.
 */
#include "restore/unix_restore.h"

#include <cstdio>
#include <cstring>

#include "common/format.h"
#include "os2/unix.h"
#include "restore/file_restore.h"

namespace restore {

namespace {

// The owner and group the host gives the record's names, else its numbers;
// the mode as stored, less the umask when not running as root.
UNIXINFO wanted_info(const unix_record::record& r) {
    UNIXINFO info{};
    info.mode = r.mode;
    info.uid = r.uid;
    info.gid = r.gid;
    if (!r.owner.empty()) UnixOwnerId(r.owner.c_str(), &info.uid);
    if (!r.group.empty()) UnixGroupId(r.group.c_str(), &info.gid);
    // A stored 0666 under a umask of 022 becomes 0644. The comparison in verify mode uses the same
    // value, so a file restored by an ordinary user does not count as different.
    if (!UnixIsSuperuser()) info.mode &= ~UnixCreationMask();
    return info;
}

// Zero leaves the owner alone; callers combine the result with UNIX_SET_MODE or test it to see
// whether there is an owner to set.
ULONG owner_flags() { return UnixIsSuperuser() ? UNIX_SET_OWNER : 0; }

void count_verify_error(file_restore& restore) {
    note_file_error(*restore.results);
    report_file_result(restore, "Verify error", 0);
    ++restore.results->verify_errors;
    restore.ui->show_verify_errors(restore.results->verify_errors);
}

// Verify: the existing object against the record (the owner only where a
// restore would have set it).
void compare_with(file_restore& restore, APIRET rc, const UNIXINFO& existing) {
    const UNIXINFO wanted = wanted_info(restore.record);
    const bool owner_differs = UnixIsSuperuser() && (existing.uid != wanted.uid || existing.gid != wanted.gid);
    // A failed query counts as a difference, and an object with both a wrong mode and a wrong
    // owner counts as one error.
    if (rc != NO_ERROR || existing.mode != wanted.mode || owner_differs) count_verify_error(restore);
}

void log_failure(file_restore& restore, const char* what, APIRET rc) {
    char line[NAME_BUFFER_SIZE + 64];
    std::snprintf(line, sizeof line, "%s %s", restore.display_name, what);
    restore.ui->log_line(rc, line);
    // Counted as an EA error, not a file error: the object itself was made and only its attributes
    // are lacking.
    note_ea_error(*restore.results);
}

}  // namespace

record_state read_entry_record(const std::uint8_t* payload, std::uint32_t payload_length, std::uint8_t type,
                               unix_record::record* out) {
    if (type == REC_DIR || payload_length < ENTRY_HEADER_SIZE) return record_state::absent;
    const std::uint32_t ea_start = ENTRY_HEADER_SIZE + entry::name_length(payload);
    // The first test must come first, since the unsigned subtraction would wrap if ea_start lay
    // beyond the payload. Four bytes are needed for the length field read next.
    if (ea_start > payload_length || payload_length - ea_start < 4) return record_state::absent;
    const std::uint32_t ea_length = get_u32(payload + ea_start);
    // The length includes its own four bytes. With a payload of 100 and ea_start at 60, a length
    // of 40 is accepted, while 41 would run past this record and counts as absent.
    if (ea_length < 4 || ea_length > payload_length - ea_start) return record_state::absent;
    const unix_record::found f = unix_record::find(payload + ea_start, ea_length);
    if (!f.present) return record_state::absent;
    // A record that is there but cannot be decoded is told apart from a missing one, so that the
    // log can mention it.
    return unix_record::decode(f.value, f.size, out) ? record_state::valid : record_state::damaged;
}

void take_entry_record(file_restore& restore, const std::uint8_t* payload, std::uint32_t payload_length,
                       std::uint8_t type) {
    // When no record is found, restore.record is not written and may still hold an earlier entry's
    // values, so record_found has to be tested before it is used. The link fields are reset for
    // the same reason.
    restore.record_found = read_entry_record(payload, payload_length, type, &restore.record);
    restore.link_entry = restore.record_found == record_state::valid && restore.record.what == unix_record::kind::link;
    restore.link_length = 0;
    restore.link_too_long = false;
    restore.link_replaces = false;
    if (restore.record_found == record_state::damaged) {
        char line[NAME_BUFFER_SIZE + 64];
        std::snprintf(line, sizeof line, "%s Linux data damaged: default permissions", restore.display_name);
        restore.ui->log_line(0, line);
        note_ea_error(*restore.results);
    }
}

bool begin_link(file_restore& restore, bool safe) {
    const restore_options& options = *restore.options;
    // Dropped before the target is queried or any directory is made.
    if (!safe) {
        report_open_failure(restore, OUTCOME_INVALID_PATH, 0);
        return false;
    }
    UNIXINFO existing{};
    const APIRET rc = UnixQueryPathInfo(restore.target_name, &existing);
    if (rc == ERROR_NOT_SUPPORTED) {
        // A FAT volume: no place for a link. The run goes on.
        note_file_error(*restore.results);
        report_file_result(restore, options.verify_only ? "Not found: no links on this drive"
                                                        : "Not created: no links on this drive",
                           rc);
        if (options.verify_only) {
            ++restore.results->verify_errors;
            restore.ui->show_verify_errors(restore.results->verify_errors);
        }
        return false;
    }
    if (options.verify_only) {
        if (rc != NO_ERROR) {
            report_open_failure(restore, OUTCOME_NOT_FOUND, rc);
            return false;
        }
        // Only the kind of object is checked here; the target text is compared in finish_link,
        // once all of it has come in.
        if (existing.type != UNIX_LINK) {
            count_verify_error(restore);
            return false;
        }
        restore.file_verify_only = true;
    } else if (rc == NO_ERROR) {
        // A directory is never replaced by a link, whatever the overwrite mode.
        if (existing.type == UNIX_DIRECTORY) {
            report_open_failure(restore, static_cast<int>(ERROR_ACCESS_DENIED), ERROR_FILE_NOT_FOUND);
            return false;
        }
        // A link that leads nowhere has no time to compare: it is older.
        int existing_class = classify_existing(restore, restore.target_name, false);
        if (existing_class <= EXISTS_DIRECTORY) existing_class = EXISTS_NOT_MORE_RECENT;
        if (overwrite_allowed(existing_class, options.overwrite_mode) == 0) {
            report_open_failure(restore, static_cast<int>(ERROR_OPEN_FAILED), ERROR_OPEN_FAILED);
            return false;
        }
        // Only noted, nothing is removed yet: if the link text turns out damaged, finish_link
        // returns early and the old object stays.
        restore.link_replaces = true;
    } else {
        std::uint32_t last_rc = 0;
        // Any other query error is taken to mean that nothing stands there, so the directories on
        // the way are made now.
        if (!make_path(restore.target_name, true, last_rc)) {
            report_open_failure(restore, OUTCOME_INVALID_PATH, last_rc);
            return false;
        }
    }
    restore.target = target_kind::link;
    return true;
}

int take_link_data(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count) {
    // link_length stays at most one below the array size, so the subtraction cannot wrap. If the
    // array had 8 bytes and 5 were used, 2 more would fit and 3 would set link_too_long, which
    // finish_link tests before it uses the text.
    if (count > sizeof restore.link_text - 1 - restore.link_length) {
        restore.link_too_long = true;
        return 0;
    }
    std::memcpy(restore.link_text + restore.link_length, bytes, count);
    restore.link_length += count;
    return 0;
}

void finish_link(file_restore& restore) {
    // Cleared first, so that every return below leaves no open target behind.
    restore.target = target_kind::none;
    if (restore.link_too_long || restore.link_length == 0) {
        if (restore.file_verify_only) {
            count_verify_error(restore);
        } else {
            note_file_error(*restore.results);
            report_file_result(restore, "Not created: damaged link", 0);
        }
        return;
    }
    if (restore.file_verify_only) {
        char existing[sizeof restore.link_text];
        ULONG length = 0;
        const APIRET rc = UnixReadLink(restore.target_name, existing, sizeof existing, &length);
        // The order matters: memcmp runs only after a successful read with equal lengths, which
        // keeps it within both arrays.
        if (rc != NO_ERROR || length != restore.link_length ||
            std::memcmp(existing, restore.link_text, length) != 0)
            count_verify_error(restore);
        return;
    }
    APIRET rc = UnixCreateLink(restore.target_name, restore.link_text, restore.link_length, restore.link_replaces);
    if (rc != NO_ERROR) {
        note_file_error(*restore.results);
        report_file_result(restore, "Not created", rc);
        return;
    }
    // Only the owner is applied to a link, not the mode; if that fails, the link stays and the log
    // says so.
    if (owner_flags() != 0) {
        const UNIXINFO wanted = wanted_info(restore.record);
        rc = UnixSetPathInfo(restore.target_name, &wanted, UNIX_SET_OWNER);
        if (rc != NO_ERROR) log_failure(restore, "Owner not set", rc);
    }
}

// For a regular file being restored nothing happens here; its mode is set by
// record_to_finished_file after the data are written.
void record_to_open_file(file_restore& restore) {
    if (restore.record_found != record_state::valid) return;
    if (restore.target == target_kind::directory) {
        record_to_directory(restore);
        return;
    }
    if (restore.target != target_kind::file) return;
    if (restore.file_verify_only) {
        UNIXINFO existing{};
        const APIRET rc = UnixQueryFileInfo(restore.handle, &existing);
        compare_with(restore, rc, existing);
    }
}

bool record_to_finished_file(file_restore& restore) {
    if (restore.record_found != record_state::valid || restore.target != target_kind::file) return false;
    const UNIXINFO wanted = wanted_info(restore.record);
    const APIRET rc = UnixSetFileInfo(restore.handle, &wanted, owner_flags() | UNIX_SET_MODE);
    if (rc == ERROR_NOT_SUPPORTED) return false;  // a FAT drive: as without a record
    // Still returns true after this failure, so the caller does not put ordinary permissions on a
    // file whose stored mode could not be set.
    if (rc != NO_ERROR) log_failure(restore, "Mode not set", rc);
    return true;
}

void record_to_directory(file_restore& restore) {
    if (restore.file_verify_only) {
        UNIXINFO existing{};
        const APIRET rc = UnixQueryPathInfo(restore.target_name, &existing);
        compare_with(restore, rc, existing);
        return;
    }
    // The name and record are copied, because restore is filled anew for the next entry.
    restore.directory_records.emplace_back(restore.target_name, restore.record);
}

void finish_directories(file_restore& restore) {
    // Deepest first: a directory that takes away its own write permission
    // does so after everything inside it.
    for (auto it = restore.directory_records.rbegin(); it != restore.directory_records.rend(); ++it) {
        // The list is walked backwards, so with "a" queued before "a\b" the inner one is done
        // first. The mode and owner come from the queued record, as restore.record belongs to a
        // later entry by now.
        const UNIXINFO wanted = wanted_info(it->second);
        const APIRET rc = UnixSetPathInfo(it->first.c_str(), &wanted, owner_flags() | UNIX_SET_MODE);
        if (rc != NO_ERROR) {
            char line[NAME_BUFFER_SIZE + 64];
            std::snprintf(line, sizeof line, "%s Mode not set", it->first.c_str());
            restore.ui->log_line(rc, line);
            note_ea_error(*restore.results);
        }
    }
    // Emptied so that another call does not apply the same modes again.
    restore.directory_records.clear();
}

}  // namespace restore
