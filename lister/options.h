// The lister's command line: [drive:] [/D] [/L] [/T] [patterns].
#pragma once

#include <string>
#include <vector>

#include "medium/medium.h"

namespace lister {

constexpr int MAX_PATTERNS = 31;

struct lister_options {
    char drive_letter = 'A';
    medium::raw_choice raw = medium::raw_choice::detect;  // /D: never (every disk in file mode)
    bool no_catalog = false;   // /L: write no catalog lines
    bool table = false;        // /T: print a line for each entry the patterns select
    // Stored upper-cased and counted. They select only the lines /T prints:
    // a rebuilt catalog is always complete. A single "*" when none is given.
    std::vector<std::string> patterns;
};

enum class options_result {
    ok,
    usage,              // unknown option letter, or an option after a pattern
    too_many_patterns,  // the 32nd pattern
};

// Parses the arguments after the program name (code page 437 text).
// Pure: prints nothing; the caller shows the usage text or the message.
options_result parse_lister_options(int argc, char** argv, lister_options& options);

}  // namespace lister
