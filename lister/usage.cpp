/*
 * Prints the banner and the help text through console_line, the help beginning with the banner.
 */
#include "lister/usage.h"

#include <cstdio>

#include "lister/console.h"

namespace lister {

void print_banner() {
    char line[64];
    // The version is held to exactly three characters: "2.6" fits, a longer text is cut, a shorter
    // one padded.
    std::snprintf(line, sizeof line, "ZARNLIST OS/2 backup lister V%3.3s", LISTER_VERSION);
    console_line(line);
}

void print_usage() {
    print_banner();
    console_line("List contents of backup from floppies");
    console_line("Usage :-");
    console_line("ZARNLIST [<disk>][/D/L] [<files to list>]");
    console_line("   /D = Don't test disks to see if ZARNSAV /R(aw) was used");
    console_line("   /L = Don't make a log of the files from the floppies");
    console_line("e.g. ZARNLIST B: *.C");
    console_line("e.g. ZARNLIST /D");
}

}  // namespace lister
