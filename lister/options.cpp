/*
 * Sorts the arguments, left to right, into a drive, option letters and patterns. The order
 * matters: a drive counts only before the first pattern, and options are refused after one.
 * Parsing stops at the first error, so the options may then be partly filled.
 */
#include "lister/options.h"

#include <string_view>

#include "os2/codepage.h"

namespace lister {

namespace {

bool is_option_group(std::string_view arg) {
    return !arg.empty() && (arg[0] == '/' || arg[0] == '-' || arg[0] == '+');
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The group's leading "/", "-" or "+" introduces it; further slashes only
// separate letters ("/D/L").
bool take_option_group(std::string_view group, lister_options& options) {
    // A lone "/" is accepted and sets nothing. "/D-L" is refused, since "-" counts only in front,
    // but D has been applied by then.
    for (std::size_t i = 1; i < group.size(); ++i) {
        switch (group[i]) {
        case '/': break;
        case 'd': case 'D': options.raw = medium::raw_choice::never; break;
        case 'l': case 'L': options.no_catalog = true; break;
        case 't': case 'T': options.table = true; break;
        default: return false;
        }
    }
    return true;
}

std::string upper_cased(std::string_view text) {
    std::string out(text);
    // Without the cast to unsigned, a character above 127 could reach the table as a negative
    // number.
    for (char& c : out) c = static_cast<char>(cp437_upper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

options_result parse_lister_options(int argc, char** argv, lister_options& options) {
    options = lister_options{};
    bool seen_non_option = false;
    bool seen_pattern = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        // One argument may carry a drive and then a pattern or options ("B:*.C").
        while (true) {
            if (is_option_group(arg)) {
                if (seen_pattern || !take_option_group(arg, options)) return options_result::usage;
                break;
            }
            // "B:*.C" sets drive B and goes round again with "*.C", which becomes a pattern;
            // "B:/D" goes round with an option group. A second "C:" is no longer a drive and is
            // stored as a pattern.
            if (!seen_non_option && arg.size() >= 2 && is_ascii_letter(arg[0]) && arg[1] == ':') {
                seen_non_option = true;
                options.drive_letter = ascii_upper(arg[0]);
                arg.remove_prefix(2);
                if (arg.empty()) break;
                continue;
            }
            seen_non_option = true;
            if (static_cast<int>(options.patterns.size()) == MAX_PATTERNS)
                return options_result::too_many_patterns;
            options.patterns.push_back(upper_cased(arg));
            seen_pattern = true;
            break;
        }
    }
    if (options.patterns.empty()) options.patterns.emplace_back("*");
    return options_result::ok;
}

}  // namespace lister
