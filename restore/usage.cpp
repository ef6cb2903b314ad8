/*
 * Prints the restore program's help: a one-line banner with the version is built in a local buffer
 * and written first, then a fixed table of lines follows, each given its line end here.
 */
#include "restore/usage.h"

namespace restore {

namespace {

// The entries carry no line end, since print_usage adds one to each. Its loop takes the length
// from the array, so a line can be added or dropped here alone.
const char* const USAGE_LINES[] = {
    "Restore and uncompress files from floppies",
    "Usage :-",
    "ZARNLOAD [<disk>:] [/Fname] [/Oname] [/Ypass]",
    "         [/+-ACDGIJMNQRSTVWX] [<files to restore>]",
    "/Fname= File name to use instead of ZARNPACK.",
    "/Oname= Other prompt to use instead of \"disk\"",
    "/Ypass= Password to restore password protected backup",
    "   /A = restore All files to subdirectories of current directory",
    "   /C = restore all files to Current directory",
    "   /D = Don't test disks to see if ZARNSAV /R(aw) was used",
    "   /G = Go - do not prompt for first disk",
    "   /I = Interactive mode - query each file before restoring/verifying",
    "   /J = ignore extended attributes",
    "   /M = Monochrome screens",
    "   /N = do Not show statistics at end of restore",
    "   /Q = Query mode - ask before overwriting existing files",
    "   /R = assume Raw mode was used for backup",
    "   /S = include Subdirectories in <files to restore>",
    "   /T = set file Times to time restored",
    "   /V = Verify backup without restoring files",
    "   /W = overWrite existing files without asking",
    "   /X = eXclude following files from restore",
    "e.g. ZARNLOAD B: *.C",
    "e.g. ZARNLOAD /V",
};

}  // namespace

void build_banner(char* out, std::size_t size) {
    // %4.4s pads or cuts the version to exactly four characters, so the banner stays 35 long: 31
    // of fixed text plus "2.10".
    std::snprintf(out, size, "ZARNLOAD OS/2 restore utility V%4.4s", PROGRAM_VERSION);
}

void print_usage(std::FILE* out) {
    char banner[64];
    build_banner(banner, sizeof banner);
    std::fprintf(out, "%s\n", banner);
    for (const char* line : USAGE_LINES) std::fprintf(out, "%s\n", line);
    std::fflush(out);
}

}  // namespace restore
