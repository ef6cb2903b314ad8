/*
 * Holds the help text as a table of ready-made lines and prints it under a banner built from a
 * format and the version text. Printing is a one-way path: once the text is out and the log
 * finished, the whole process ends, so control does not come back to the caller.
 */
#include "backup/usage.h"

#include <cstdio>

#include "os2/os2.h"
#include "screen/screen.h"

namespace backup {

// Keep USAGE_LINE_COUNT equal to the number of strings: one too many does not compile, one too few
// leaves a null pointer that the print loop would pass to %s.
const char* const USAGE_LINES[USAGE_LINE_COUNT] = {
    "Backup and compress files to floppies",
    "Usage :-",
    "ZARNSAV [<disk>:] [/Bnnn] [/Fname] [/Oname] [/Wprog] [/Ypass]",
    "        [/+-ACDEGHIJKLMNPQRSTUVX] <pathnames>",
    "/Bnnn = Use nnn 8k buffers (min 10, max 500, default 120)",
    "/Fname= File name to use instead of ZARNPACK. Cannot use with /R",
    "/Oname= Other prompt to use instead of \"disk\"",
    "/Wprog= Run prog.cmd to format disks if necessary",
    "/Ypass= Set password which must be provided to restore",
    "   /A = Add this data to the end of an earlier backup. Cannot use with /F",
    "   /C = no Checking if backup disk belongs to same backup set",
    "   /D = Delete existing files on floppy disk first",
    "   /E = include Empty files and directories in backup",
    "   /G = Go - do not prompt for first disk",
    "   /H = include Hidden and system files",
    "   /I = Incremental backup. Include only files that have",
    "        not been archived",
    "   /J = include extended attributes in backup. ON by default",
    "   /K = Kill (delete) all existing files on destination disk",
    "   /L = Don't make a log of the files backed up",
    "   /M = Monochrome screens",
    "   /N = do Not compress or pack files, copy unchanged",
    "   /P = dont compress files, just Pack (for speed)",
    "   /Q = Quiet - do not show statistics at end of backup",
    "   /R = output to RAW disk, rather than a DOS file. Cannot use with /F",
    "   /S = include files from Sub-directories",
    "   /T = Test mode. Don't mark the files as archived",
    "   /U = include files in use by other programs. ON by default",
    "   /V = Verify data written to floppy",
    "   /X = eXclude following files",
    "   E,H,I,J,S,T and X flags can be turned on or off for the current pathname",
    "        and following ones using - to turn off, + or / to turn on",
    "e.g. ZARNSAV A: C:\\O D:\\",
    "e.g. ZARNSAV /D C:\\O/S D:\\-S",
};

// %4.4s makes the version exactly four characters wide, padded or cut, so the banner takes 33
// characters and a zero byte.
void build_banner(char* out) { std::snprintf(out, BANNER_SIZE, BANNER_FORMAT, VERSION_TEXT); }

void usage_exit() {
    char banner[BANNER_SIZE];
    build_banner(banner);
    std::printf("%s\n\n", banner);
    for (const char* line : USAGE_LINES) std::printf("%s\n", line);
    std::printf("\n");
    // DosExit does not run the C library's exit handling, so text still buffered, as when output
    // is redirected, would be lost without this.
    std::fflush(stdout);
    log_finish();
    DosExit(EXIT_PROCESS, 1);
}

}  // namespace backup
