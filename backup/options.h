// The backup program's command line: every option, the drive, the include
// and exclude paths and command files, read into one backup_options record
// before anything else runs. Parsing never ends the process: it returns a
// status, and the program's main turns a failure into the usage text or a
// fatal error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/disk_prompt.h"
#include "common/password.h"
#include "common/path_flags.h"
#include "common/patterns.h"
#include "medium/medium.h"

namespace backup {

constexpr int MODE_COPY = 100;
constexpr int MODE_PACK = 110;
constexpr int MODE_COMPRESS = 200;

constexpr int MIN_BUFFER_COUNT = 8;
constexpr int MAX_BUFFER_COUNT = 500;
constexpr std::size_t ARCHIVE_BASE_LENGTH = 8;
constexpr std::size_t FORMAT_PROGRAM_MAX = 260;
// A path name must leave room for its zero byte in a CCHMAXPATH buffer.
constexpr std::size_t PATH_ARGUMENT_MAX = 259;
// Command files are read in pieces of at most this many characters.
constexpr std::size_t COMMAND_PIECE_MAX = 257;

struct backup_options {
    char drive_letter = 'A';
    std::uint32_t path_flags = PATH_EMPTY | PATH_EAS;
    path_list include_list;
    path_list exclude_list;
    bool exclude_mode = false;
    int data_mode = MODE_COMPRESS;
    int buffer_count = 120;
    bool append = false;
    bool no_set_check = false;
    bool delete_first = false;
    char archive_base[ARCHIVE_BASE_LENGTH + 1] = "ZARNPACK";
    bool go = false;
    bool unattended = false;  // standard input is not a terminal: at its end no disk prompt is put
    bool kill_all = false;
    bool make_catalog = true;
    char prompt_word[PROMPT_WORD_MAX + 1] = "disk";
    bool show_statistics = true;
    medium::raw_choice raw_choice = medium::raw_choice::never;  // /R: only
    bool mark_archived = true;
    bool include_in_use = true;
    bool verify = false;
    char format_program[FORMAT_PROGRAM_MAX + 1] = "";
    std::uint8_t password[PASSWORD_MAX + 1] = {};  // scrambled, zero-terminated
    int step_mode = 0;
    bool monochrome = false;  // /M was given (set_monochrome already called)
    bool path_given = false;
    bool drive_taken = false;
};

enum class parse_status {
    ok,
    usage,              // bad option, rejected combination, bad value: the usage text
    path_too_long,      // a path argument longer than PATH_ARGUMENT_MAX
    out_of_memory,      // no memory for a path list entry
    command_file_error  // a command file that cannot be opened
};

// What parsing must do outside itself: /M switches the screen at once, and
// "@name" reads a command file. Tests pass their own.
struct option_actions {
    void (*set_monochrome)() = nullptr;
    parse_status (*read_command_file)(backup_options& options, const char* name,
                                      const option_actions& actions) = nullptr;
};

// One argument of the command line or one line of a command file (an "@"
// here is part of a path name). The text may be changed in place.
parse_status parse_argument(backup_options& options, char* text, const option_actions& actions);

// All arguments left to right (argv[0] is the program): "@name" reads a
// command file, every other one goes to parse_argument. Stops at the first
// failure. A command line that names no include path is a usage error.
parse_status parse_command_line(backup_options& options, int argc, char** argv,
                                const option_actions& actions);

// A source of command-file bytes, read in blocks; read returns false on a
// read error, and *got 0 at the end.
struct command_source {
    bool (*read)(void* context, void* buffer, std::size_t size, std::size_t* got) = nullptr;
    void* context = nullptr;
};

// Splits a command file into lines as a text stream does: CR LF reads as a
// newline; each piece holds at most COMMAND_PIECE_MAX characters (a longer
// line arrives as several pieces); the newline and what follows it in the
// piece are cut off. Each piece goes to parse_argument.
parse_status parse_command_source(backup_options& options, const command_source& source,
                                  const option_actions& actions);

}  // namespace backup
