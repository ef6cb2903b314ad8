// The restore program's command line: the option record every other restore
// module reads, and the parser that fills it. Parsing is pure: it reports
// usage errors and fatal conflicts as a status; the caller prints, logs and
// exits.
#pragma once

#include <cstdint>

#include "common/disk_prompt.h"
#include "common/password.h"
#include "common/patterns.h"
#include "medium/medium.h"

namespace restore {

constexpr int ARCHIVE_BASE_LENGTH = 8;

// overwrite_mode bits
constexpr unsigned OVERWRITE_QUERY = 1;        // /Q
constexpr unsigned OVERWRITE_ENABLED = 2;      // /W: older, normal files
constexpr unsigned OVERWRITE_MORE_RECENT = 4;  // /W1, /W3
constexpr unsigned OVERWRITE_HIDDEN = 8;       // /W2, /W3

struct restore_options {
    char drive_letter = 'A';
    char archive_base[ARCHIVE_BASE_LENGTH + 1] = "ZARNPACK";
    char prompt_word[PROMPT_WORD_MAX + 1] = "disk";
    std::uint8_t password[PASSWORD_MAX + 1] = {};  // scrambled, zero-terminated
    bool to_subdirectories = false;     // /A
    bool to_current_directory = false;  // /C
    medium::raw_choice raw_choice = medium::raw_choice::detect;  // /D: never; /R: only
    bool go = false;                    // /G
    bool unattended = false;            // standard input is not a terminal
    bool interactive = false;           // /I
    bool use_eas = true;                // /J clears
    bool show_statistics = true;        // /N clears
    bool monochrome = false;            // /M
    unsigned overwrite_mode = 0;
    bool subdirectories = false;        // /S, /-S
    bool exclude_mode = false;          // /X, /-X
    bool keep_restore_time = false;     // /T
    bool verify_only = false;           // /V
    int step_mode = 0;                  // /Z, each use adds 1
    path_list selection;
    bool pattern_given = false;
    bool drive_taken = false;
};

enum class parse_status {
    ok,
    usage_error,         // print the usage text, exit 1
    fatal_error,         // fatal_error(fatal_code, fatal_text), exit 2
};

struct parse_result {
    parse_status status = parse_status::ok;
    const char* fatal_text = nullptr;
    std::uint32_t fatal_code = 0;
};

// One argument of the command line or one line of a command file. The text
// may be changed in place (";" comments, unquoting of /O). An argument that
// names a command file ("@name", command line only) is read through
// read_command_file.
parse_result parse_argument(restore_options& options, char* argument, bool from_command_file);

// Reads the named command file through the layer and hands each line to
// parse_argument. Lines are at most 257 characters; a longer line goes on as
// the next argument. Command files do not nest.
parse_result read_command_file(restore_options& options, const char* name);

// Splits command-file text into lines and parses each; used by
// read_command_file and directly by tests.
parse_result parse_command_text(restore_options& options, const char* text, std::uint32_t length);

// After the last argument: "*" with PATH_SUBDIRS when no include pattern
// was given, so that exclusions alone still select everything else.
void finish_options(restore_options& options);

}  // namespace restore
