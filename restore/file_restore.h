// Restoring or verifying one entry at a time: the header record (selection,
// target name, what exists there, questions, overwrite rule, opening the
// target and its directories), the file data (written, or compared with the
// existing file) and the close of the entry (file time, data CRC, result).
// The entry's EA part goes through ea_restore.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os2/os2.h"
#include "restore/entry_sink.h"
#include "restore/options.h"
#include "restore/run_results.h"
#include "restore/ui.h"
#include "restore/unix_restore.h"

namespace restore {

constexpr std::uint32_t NAME_BUFFER_SIZE = 8192;  // a stored name never exceeds a record
constexpr std::uint32_t FILE_BUFFER_SIZE = 65536; // large writes and read-ahead for verify

// Open outcomes besides the system's return codes.
constexpr int OUTCOME_NOT_FOUND = -1;
constexpr int OUTCOME_INVALID_PATH = -2;

enum class target_kind { none, file, directory, link };

// Classes of classify_existing.
constexpr int EXISTS_NOTHING = 0;
constexpr int EXISTS_DIRECTORY = 1;
constexpr int EXISTS_KIND_CONFLICT = -1;
constexpr int EXISTS_NOT_MORE_RECENT = 2;
constexpr int EXISTS_MORE_RECENT = 4;
constexpr int EXISTS_HIDDEN_OR_SYSTEM = 8;

// The extended-attribute buffers; grow-only.
struct ea_buffers {
    std::uint8_t* ea_buffer = nullptr;   // the EA part being collected
    std::uint32_t ea_capacity = 0;
    std::uint32_t ea_fill = 0;
    std::uint32_t ea_length = 0;         // length of the EA part being collected
    std::uint8_t* name_list = nullptr;   // verify: names of the existing attributes
    std::uint32_t name_list_size = 0;
    std::uint8_t* value_list = nullptr;  // verify: the existing attributes read back
    std::uint32_t value_list_size = 0;
};

struct file_restore {
    const restore_options* options = nullptr;
    const restore_ui* ui = nullptr;
    run_results* results = nullptr;

    target_kind target = target_kind::none;
    HFILE handle = 0;
    char target_name[NAME_BUFFER_SIZE] = "";
    char display_name[NAME_BUFFER_SIZE + 16] = "";
    std::uint32_t stored_size = 0;
    std::uint16_t stored_date = 0;
    std::uint16_t stored_time = 0;
    bool file_verify_only = false;
    std::uint16_t data_crc = 0;
    bool result_shown = false;
    // Stream data were given up while the open file took its data: unless
    // its data CRC still comes out right, it is cut short.
    bool entry_cut = false;
    // Stream data were given up since the last entry began: entries may be
    // lost before the next one (said when it begins, or at the end).
    bool entries_lost = false;
    std::uint32_t file_count = 0;
    std::uint32_t bytes_restored = 0;

    // Write-behind buffer (restore) or read-ahead buffer (verify) of the
    // open file: bytes [io_start, io_fill) are pending or unread.
    std::uint8_t* io_buffer = nullptr;  // FILE_BUFFER_SIZE bytes
    std::uint32_t io_start = 0;
    std::uint32_t io_fill = 0;
    std::uint64_t bytes_written = 0;

    // Restore (not verify): the entry is written into a new file beside its
    // target (handle), which takes the target's name only when it is whole.
    // A file standing under that name is held open (old_handle) until then.
    char new_name[NAME_BUFFER_SIZE] = "";
    HFILE old_handle = 0;
    std::uint32_t new_name_serial = 0;
    std::uint64_t reserved_to = 0;  // disk space reserved for the new file
    bool reserving = true;          // no reservation was refused for it

    ea_buffers eas;

    // The entry's Linux record (unix_restore.h) and, for a link, its
    // target text as its data come.
    record_state record_found = record_state::absent;
    unix_record::record record;
    bool link_entry = false;
    bool link_replaces = false;  // something stands at the target and is replaced
    bool link_too_long = false;
    std::uint32_t link_length = 0;
    char link_text[4096] = "";
    // Directories restored in this set and their records, given at its end.
    std::vector<std::pair<std::string, unix_record::record>> directory_records;
};

void start_file_restore(file_restore& restore, const restore_options& options, const restore_ui& ui,
                        run_results& results, std::uint8_t* io_buffer);
// Frees the extended-attribute buffers.
void finish_file_restore(file_restore& restore);

// The entry sink that restores into the file system.
entry_sink file_restore_sink(file_restore& restore);

int begin_file(file_restore& restore, const std::uint8_t* record, std::uint32_t& ea_remaining);
int write_file_data(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count);
void end_file(file_restore& restore, std::uint16_t expected_crc);
void report_file_result(file_restore& restore, const char* message, std::uint32_t return_code);
// The result of a target that could not be opened or made (outcome: an
// OUTCOME_ value or a system return code).
void report_open_failure(file_restore& restore, int outcome, std::uint32_t rc);
// Stream data were given up (the parser's data_lost).
void note_data_lost(file_restore& restore);
// The end of the set. Without its end record the data after the last block
// read are lost: an open file is cut short. Says that entries may be lost
// when data were given up since the last entry began.
void finish_set(file_restore& restore, bool end_record_seen);
// Ends the entry being restored when the run is aborted: it is incomplete,
// its new file removed (verify mode only closes the existing file).
void close_open_target(file_restore& restore);

// ---- target names (target_name.cpp)
// Cuts a name for /A (drive and one leading separator) or /C (everything up
// to the last separator) into target_name and builds display_name. Given
// the plain form of a usable stored name (stored_name.h) the target stays
// below the current directory with /A and is one file name with /C. False
// when /C leaves no file name.
bool cut_target_name(const restore_options& options, const char* name, char* target_name,
                     char* display_name, std::uint32_t size);

// ---- looking at and opening targets (target_open.cpp)
int compare_file_times(std::uint16_t existing_date, std::uint16_t existing_time,
                       std::uint16_t stored_date, std::uint16_t stored_time);
int classify_existing(const file_restore& restore, const char* path, bool directory_entry);
// 0, OUTCOME_NOT_FOUND, OUTCOME_INVALID_PATH or a system return code; the
// code of the failed step goes to last_rc. exists: a file stands at path
// (classify_existing), which overwrite allows to be replaced or not.
int open_target(file_restore& restore, const char* path, unsigned overwrite, bool directory_entry, bool exists,
                std::uint32_t& last_rc);
bool ensure_directory(const char* path, bool create_allowed, std::uint32_t& last_rc);
// Every directory on the way to path (not path itself).
bool make_path(const char* path, bool create_allowed, std::uint32_t& last_rc);
// The overwrite rule: is an existing file of this class replaced?
inline unsigned overwrite_allowed(int existing_class, unsigned overwrite_mode) {
    return existing_class > 0 ? static_cast<unsigned>(existing_class) & overwrite_mode : 0;
}

// ---- the new file an entry is restored into (new_file.cpp)
// Creates the new file (private to its owner) in the directory of path,
// under a name of its own in 8.3 form; a system return code, 0 when made.
std::uint32_t create_new_file(file_restore& restore, const char* path);
// Before pending bytes are written to the new file: disk space for them
// and, ahead, no more than has been written already (never past the size
// the entry's header gives). A refused reservation is no error: the writes
// find out whether the data fit.
void reserve_ahead(file_restore& restore, std::uint32_t pending);
// The finished new file gets what it keeps under its real name: time and
// attributes, permissions. The one place for everything set before the
// file is put in place.
void finish_new_file(file_restore& restore);
// Closes the new file and gives it the target's name, replacing the file
// held there; the code of a failed move, the new file then removed.
std::uint32_t put_new_file_in_place(file_restore& restore);
// Closes and removes the new file; the file under the target's name stays
// as it was.
void discard_new_file(file_restore& restore);

// ---- extended attributes (ea_restore.cpp)
// Before the first bytes of an EA part of the given length.
void prepare_ea_buffer(file_restore& restore, std::uint32_t length);
int take_ea_bytes(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count,
                  std::uint32_t& ea_remaining);

}  // namespace restore
