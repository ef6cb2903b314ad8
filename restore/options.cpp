/*
 * Turns command-line arguments and command-file lines into one restore_options record. Both kinds
 * go through parse_argument, which sends option groups to parse_option_group, a command-line
 * "@name" to read_command_file, and the rest to the drive letter or the selection list. A command
 * file is read whole, then parse_command_text hands its lines back to parse_argument. Order
 * matters: a pattern takes the /S and /X state in force when it is added, and finish_options must
 * come after the last argument.
 */
#include "restore/options.h"

#include <cstring>
#include <string>

#include "common/password.h"
#include "os2/os2.h"

namespace restore {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

parse_result usage() { return {parse_status::usage_error, nullptr, 0}; }
parse_result fatal(const char* text) { return {parse_status::fatal_error, text, 0}; }

char* skip_blanks(char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// The base is always exactly eight characters: a longer value is cut and a shorter one filled up,
// so "ABC" becomes "ABC_____".
void set_archive_base(restore_options& options, const char* value) {
    int i = 0;
    for (; i < ARCHIVE_BASE_LENGTH && value[i] != 0; ++i) options.archive_base[i] = value[i];
    for (; i < ARCHIVE_BASE_LENGTH; ++i) options.archive_base[i] = '_';
    options.archive_base[ARCHIVE_BASE_LENGTH] = 0;
}

// The flags are copied here, so a later /S or /X leaves earlier patterns alone. An exclusion does
// not set pattern_given, but any pattern sets drive_taken, so a "B:" after it is one more pattern
// and not the drive.
void add_pattern(restore_options& options, const char* text) {
    std::uint32_t flags = 0;
    if (options.subdirectories) flags |= PATH_SUBDIRS;
    if (options.exclude_mode) flags |= PATH_EXCLUDE;
    add_path(options.selection, text, flags);
    if (!options.exclude_mode) options.pattern_given = true;
    options.drive_taken = true;
}

// A letter whose value is the rest of the group (F, O, Y): the group ends
// with it.
parse_result take_value_letter(restore_options& options, char letter, char* rest) {
    char* value = skip_blanks(rest);
    switch (letter) {
    case 'F':
        if (*value == 0) return usage();
        set_archive_base(options, value);
        break;
    case 'O':
        unquote_argument(value);
        if (*value == 0) return usage();
        // strncpy writes no terminator when the word fills the limit, so the next line sets it.
        std::strncpy(options.prompt_word, value, PROMPT_WORD_MAX);
        options.prompt_word[PROMPT_WORD_MAX] = 0;
        break;
    case 'Y':
        // The password must come before the first include pattern; exclusions ahead of it do no
        // harm.
        if (*value == 0 || options.pattern_given) return usage();
        password_scramble(value, options.password);
        break;
    }
    return {};
}

// Any other letter, at p; sign: "/" or "+" before it rather than "-". W
// takes the level digit after it, moving p onto it.
parse_result set_option_letter(restore_options& options, char letter, bool sign, char*& p) {
    switch (letter) {
    case 'A':
        // /A and /C refuse each other in either order; repeating the same one is harmless.
        if (options.to_current_directory) return usage();
        options.to_subdirectories = true;
        break;
    case 'C':
        if (options.to_subdirectories) return usage();
        options.to_current_directory = true;
        break;
    case 'D':
        // The choice can be made once only: /D after /R is fatal, and so is a second /D.
        if (options.raw_choice != medium::raw_choice::detect) return fatal("D flag not valid");
        options.raw_choice = medium::raw_choice::never;
        break;
    case 'R':
        if (options.raw_choice != medium::raw_choice::detect) return fatal("R flag not valid");
        options.raw_choice = medium::raw_choice::only;
        break;
    case 'G': options.go = true; break;
    case 'I': options.interactive = true; break;
    case 'J': options.use_eas = false; break;
    case 'M': options.monochrome = true; break;
    case 'N': options.show_statistics = false; break;
    case 'Q':
        // /V clashes with /Q and /W whichever comes first: here by verify_only, under V by a
        // nonzero overwrite_mode.
        if (options.verify_only) return usage();
        options.overwrite_mode |= OVERWRITE_QUERY;
        break;
    case 'S': options.subdirectories = sign; break;
    case 'T': options.keep_restore_time = true; break;
    case 'V':
        if (options.overwrite_mode != 0) return usage();
        options.verify_only = true;
        break;
    case 'W': {
        if (options.verify_only) return usage();
        // The level's two bits land on OVERWRITE_MORE_RECENT and OVERWRITE_HIDDEN: /W1 gives 2 | 4
        // = 6, and /W alone counts as level 3 and gives 2 | 12 = 14. Bits add up over repeated
        // use, so /W0 does not take back an earlier /W3.
        unsigned level = 3;
        if (p[1] >= '0' && p[1] <= '3') level = static_cast<unsigned>(*++p - '0');
        options.overwrite_mode |= OVERWRITE_ENABLED | (level << 2);
        break;
    }
    case 'X': options.exclude_mode = sign; break;
    case 'Z': ++options.step_mode; break;
    default: return usage();
    }
    return {};
}

// One option group: "/", "-" or "+" and the letters that follow.
parse_result parse_option_group(restore_options& options, char* group) {
    // A sign holds until the next one in the group: "/S-X" turns subdirectories on and exclude
    // mode off. Only S and X look at it.
    bool sign = group[0] != '-';
    for (char* p = group + 1; *p != 0; ++p) {
        const char c = *p;
        if (c == '/' || c == '+') { sign = true; continue; }
        if (c == '-') { sign = false; continue; }
        if (c == ' ' || c == '\t') continue;
        if (c == ';') return {};
        const char letter = upper(c);
        // The loop has ruled out a zero character, which strchr would find at the end of "FOY".
        if (std::strchr("FOY", letter) != nullptr) return take_value_letter(options, letter, p + 1);
        const parse_result result = set_option_letter(options, letter, sign, p);
        if (result.status != parse_status::ok) return result;
    }
    return {};
}

}  // namespace

parse_result parse_argument(restore_options& options, char* argument, bool from_command_file) {
    const char first = argument[0];
    if (first == 0 || first == ';') return {};
    if (first == '/' || first == '-' || first == '+') return parse_option_group(options, argument);
    // Inside a command file an "@name" line fails this test and ends up as a pattern, which keeps
    // command files from nesting.
    if (first == '@' && !from_command_file) {
        if (argument[1] == 0) return usage();
        return read_command_file(options, argument + 1);
    }
    // Only a bare "B:" is the drive, and only before any drive or pattern; "B:*.C" is a pattern at
    // once.
    if (!options.drive_taken && is_letter(first) && argument[1] == ':' && argument[2] == 0) {
        options.drive_letter = upper(first);
        options.drive_taken = true;
        return {};
    }
    add_pattern(options, argument);
    return {};
}

parse_result parse_command_text(restore_options& options, const char* text, std::uint32_t length) {
    constexpr std::uint32_t LINE_LIMIT = 257;  // characters of one argument
    char line[LINE_LIMIT + 1];
    std::uint32_t pos = 0;
    // Each round takes one line or one piece of 257 characters. With 257 characters before a CR
    // LF, the next round holds the CR alone, which is stripped to an empty argument and ignored.
    while (pos < length) {
        std::uint32_t n = 0;
        bool line_ended = false;
        while (pos < length && n < LINE_LIMIT) {
            const char c = text[pos++];
            if (c == '\n') { line_ended = true; break; }
            line[n++] = c;
        }
        // A line that filled the limit exactly still owns its line end.
        if (!line_ended && n == LINE_LIMIT && pos < length && text[pos] == '\n') ++pos;
        if (n > 0 && line[n - 1] == '\r') --n;
        line[n] = 0;
        const parse_result result = parse_argument(options, line, true);
        if (result.status != parse_status::ok) return result;
    }
    return {};
}

parse_result read_command_file(restore_options& options, const char* name) {
    HFILE file = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(name, &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL |
                            OPEN_FLAGS_FAIL_ON_ERROR,
                        nullptr);
    if (rc != NO_ERROR) return {parse_status::fatal_error, "Error opening command file", 2};

    std::string text;
    char chunk[4096];
    for (;;) {
        ULONG got = 0;
        rc = DosRead(file, chunk, sizeof chunk, &got);
        if (rc != NO_ERROR || got == 0) break;
        text.append(chunk, got);
    }
    // Closed before the parse, so an error status from a line leaves no handle open.
    DosClose(file);
    return parse_command_text(options, text.data(), static_cast<std::uint32_t>(text.size()));
}

void finish_options(restore_options& options) {
    if (!options.pattern_given) add_path(options.selection, "*", PATH_SUBDIRS);
}

}  // namespace restore
