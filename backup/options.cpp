/*
 * Turns the command line, and the lines of a command source, into backup_options. Both end in
 * parse_argument, which sorts a text into an option group, the drive or a path. They work on one
 * options object, so arguments take effect in order: the switches seen so far decide which list a
 * path goes into and with which flags. The first status other than ok stops the parse, with
 * earlier arguments already applied. The command line as a whole must also have given an include
 * path by its end.
 */
#include "backup/options.h"

#include <cstring>

#include "common/archive_name.h"

namespace backup {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char* skip_blanks(char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// Longer text is cut silently. out needs room for max + 1 characters, because the zero comes on
// top of max.
void copy_limited(char* out, const char* text, std::size_t max) {
    std::size_t n = 0;
    for (; n < max && text[n] != '\0'; ++n) out[n] = text[n];
    out[n] = '\0';
}

void set_flag(std::uint32_t& flags, std::uint32_t flag, bool on) {
    flags = on ? (flags | flag) : (flags & ~flag);
}

parse_status parse_path(backup_options& options, const char* text) {
    // A path settles the drive too, so a later "B:" is taken as a path.
    options.drive_taken = true;
    if (std::strlen(text) > PATH_ARGUMENT_MAX) return parse_status::path_too_long;
    path_list& list = options.exclude_mode ? options.exclude_list : options.include_list;
    if (!add_path(list, text, options.path_flags)) return parse_status::out_of_memory;
    // Only an include path sets path_given: an exclude path neither shuts out the letters that
    // must come first nor counts as something to back up.
    if (!options.exclude_mode) options.path_given = true;
    return parse_status::ok;
}

// The digits directly after B; large values stay large without overflowing.
int read_buffer_count(char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        // Growth stops once the value passes the maximum, but the digits are still consumed, so
        // the caller's loop does not meet them as option letters.
        if (value <= MAX_BUFFER_COUNT) value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

// A letter whose value is the rest of the group (F, O, W, Y): the group ends
// with it.
parse_status take_value_letter(backup_options& options, char letter, char* rest) {
    char* value = skip_blanks(rest);
    switch (letter) {
        case 'F':
            if (*value == '\0') return parse_status::usage;
            set_archive_base(options.archive_base, value);
            break;
        case 'O':
            // Unquoting comes before the empty test, so the test sees the text that will be
            // stored.
            unquote_argument(value);
            if (*value == '\0') return parse_status::usage;
            copy_limited(options.prompt_word, value, PROMPT_WORD_MAX);
            break;
        // Of the value letters only W accepts an empty value, which leaves no format program set.
        case 'W': copy_limited(options.format_program, value, FORMAT_PROGRAM_MAX); break;
        case 'Y':
            if (*value == '\0') return parse_status::usage;
            password_scramble(value, options.password);
            break;
    }
    return parse_status::ok;
}

// Any other letter; sign: "/" or "+" before it rather than "-". B reads
// its digits from p.
parse_status set_option_letter(backup_options& options, char letter, bool sign, char*& p,
                               const option_actions& actions) {
    switch (letter) {
        case 'A': options.append = true; break;
        case 'B': {
            const int count = read_buffer_count(p);
            if (count < MIN_BUFFER_COUNT || count > MAX_BUFFER_COUNT) return parse_status::usage;
            options.buffer_count = count;
            break;
        }
        case 'C': options.no_set_check = true; break;
        case 'D': options.delete_first = true; break;
        case 'E': set_flag(options.path_flags, PATH_EMPTY, sign); break;
        case 'G': options.go = true; break;
        case 'H': set_flag(options.path_flags, PATH_HIDDEN, sign); break;
        case 'I': set_flag(options.path_flags, PATH_INCREMENTAL, sign); break;
        case 'J': set_flag(options.path_flags, PATH_EAS, sign); break;
        case 'K': options.kill_all = true; break;
        case 'L': options.make_catalog = false; break;
        case 'M':
            options.monochrome = true;
            if (actions.set_monochrome != nullptr) actions.set_monochrome();
            break;
        case 'N': options.data_mode = MODE_COPY; break;
        case 'P': options.data_mode = MODE_PACK; break;
        // The sign works in reverse here and for T: /Q switches the statistics off, -Q switches
        // them on.
        case 'Q': options.show_statistics = !sign; break;
        case 'R': options.raw_choice = medium::raw_choice::only; break;
        case 'S': set_flag(options.path_flags, PATH_SUBDIRS, sign); break;
        case 'T': options.mark_archived = !sign; break;
        case 'U': options.include_in_use = sign; break;
        case 'V':
            if (options.verify) return parse_status::usage;
            options.verify = true;
            break;
        case 'X': options.exclude_mode = sign; break;
        case 'Z': ++options.step_mode; break;
        default: return parse_status::usage;
    }
    return parse_status::ok;
}

// One option group: "/", "-" or "+" and the letters after it.
parse_status parse_option_group(backup_options& options, char* text, const option_actions& actions) {
    // The sign holds until the next one inside the group: "/S-E" sets PATH_SUBDIRS and then clears
    // PATH_EMPTY. A semicolon ends the group and drops what follows it.
    bool sign = text[0] != '-';
    char* p = text + 1;
    for (;;) {
        const char c = *p++;
        if (c == '\0' || c == ';') return parse_status::ok;
        if (c == '-' || c == '/' || c == '+') {
            sign = c != '-';
            continue;
        }
        if (is_blank(c)) continue;

        const char letter = upper(c);
        // These may not follow the first include path.
        if (std::strchr("ABCDFGLMNPRVY", letter) != nullptr && options.path_given)
            return parse_status::usage;
        // O and W are not in the string above, so they are still accepted after an include path,
        // whereas F and Y are not. The value takes the rest of the text, so no further letter can
        // follow it in the group.
        if (std::strchr("FOWY", letter) != nullptr) return take_value_letter(options, letter, p);
        const parse_status status = set_option_letter(options, letter, sign, p, actions);
        if (status != parse_status::ok) return status;
    }
}

}  // namespace

parse_status parse_argument(backup_options& options, char* text, const option_actions& actions) {
    if (text[0] == '\0' || text[0] == ';') return parse_status::ok;
    if (text[0] == '/' || text[0] == '-' || text[0] == '+')
        return parse_option_group(options, text, actions);
    // Only the first such text names the drive: the arguments b: and c: give drive B and the path
    // "c:".
    if (is_ascii_letter(text[0]) && text[1] == ':' && text[2] == '\0' && !options.drive_taken) {
        options.drive_letter = upper(text[0]);
        options.drive_taken = true;
        return parse_status::ok;
    }
    return parse_path(options, text);
}

parse_status parse_command_line(backup_options& options, int argc, char** argv,
                                const option_actions& actions) {
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        parse_status status;
        // An @ has this meaning only here: parse_command_source hands its lines straight to
        // parse_argument, where a leading @ is part of a path.
        if (argument[0] == '@') {
            if (argument[1] == '\0') return parse_status::usage;
            if (actions.read_command_file == nullptr) return parse_status::command_file_error;
            status = actions.read_command_file(options, argument + 1, actions);
        } else {
            status = parse_argument(options, argument, actions);
        }
        if (status != parse_status::ok) return status;
    }
    // Without a path to back up there is nothing to do.
    return options.path_given ? parse_status::ok : parse_status::usage;
}

namespace {

// The command file as a text stream delivers it.
struct text_stream {
    // Keeps a reference, so the source must outlive the stream.
    explicit text_stream(const command_source& from) : source(from) {}
    const command_source& source;
    char block[4096];
    std::size_t length = 0, pos = 0;
    bool at_end = false;
    bool pending_cr = false;  // a CR waiting to see whether LF follows
};

// The next block from the source; false at its end or on a read error.
bool fill_block(text_stream& in) {
    if (in.at_end) return false;
    std::size_t got = 0;
    if (!in.source.read(in.source.context, in.block, sizeof in.block, &got) || got == 0) {
        in.at_end = true;
        return false;
    }
    in.length = got;
    in.pos = 0;
    return true;
}

// The next character (CR LF as LF), or -1 at the end.
int next_char(text_stream& in) {
    while (in.pos < in.length || fill_block(in)) {
        const char c = in.block[in.pos++];
        // The flag is kept in the stream because a CR and its LF may fall into different blocks.
        // For CR CR LF the first CR comes out as itself, then the second is read again and merges
        // with the LF.
        if (in.pending_cr) {
            in.pending_cr = false;
            if (c == '\n') return '\n';
            --in.pos;  // not a line end: give the CR now, this byte next
            return '\r';
        }
        if (c == '\r') {
            in.pending_cr = true;
            continue;
        }
        // The cast keeps a byte such as 0xFF at 255, apart from the -1 that means the end.
        return static_cast<unsigned char>(c);
    }
    if (in.pending_cr) {
        in.pending_cr = false;
        return '\r';
    }
    return -1;
}

}  // namespace

parse_status parse_command_source(backup_options& options, const command_source& source,
                                  const option_actions& actions) {
    text_stream in(source);
    char piece[COMMAND_PIECE_MAX + 1];
    std::size_t piece_length = 0;
    for (;;) {
        const int c = next_char(in);
        if (c >= 0) piece[piece_length++] = static_cast<char>(c);
        // A line longer than COMMAND_PIECE_MAX is parsed as several arguments. If its text fills
        // the piece exactly, the newline then arrives alone and gives an empty argument, which
        // parse_argument ignores.
        const bool piece_done = c < 0 || c == '\n' || piece_length == COMMAND_PIECE_MAX;
        if (!piece_done) continue;
        if (piece_length > 0) {
            piece[piece_length] = '\0';
            if (char* newline = std::strchr(piece, '\n')) *newline = '\0';
            piece_length = 0;
            const parse_status status = parse_argument(options, piece, actions);
            if (status != parse_status::ok) return status;
        }
        // Tested after the parse, so that a last line without a newline still counts.
        if (c < 0) return parse_status::ok;
    }
}

}  // namespace backup
