/*
 * Runs the user's format command through the command interpreter, waits for it to end, and returns
 * whether it ended normally with code 0.
 */
#include <cstdio>
#include <cstring>

#include "backup/disk.h"
#include "backup/options.h"
#include "backup/text_field.h"
#include "screen/screen.h"

namespace backup {

bool run_format_program(const disk_state& disk) {
    // The argument block: the program name, a zero byte, the argument text,
    // two zero bytes.
    char arguments[CCHMAXPATH + 64] = {};
    constexpr char program_name[] = "CMD";
    std::memcpy(arguments, program_name, sizeof program_name);
    // sizeof program_name counts its zero byte, so the argument text starts at offset 4. The one
    // byte held back stays zero and closes the block even when the text is cut.
    std::snprintf(arguments + sizeof program_name, sizeof arguments - sizeof program_name - 1,
                  "/C %s >nul 2>nul", text_of(disk.options->format_program));

    char failed_object[CCHMAXPATH] = {};
    RESULTCODES result{};
    char command[] = "CMD.EXE";
    APIRET rc = DosExecPgm(failed_object, sizeof failed_object, EXEC_SYNC, arguments, nullptr, &result,
                           command);
    if (rc != NO_ERROR) fatal_error(rc, "Error formatting disk");
    if (result.codeTerminate == TC_EXIT && result.codeResult == CMD_PROGRAM_NOT_FOUND)
        fatal_error(2, "Error formatting disk");
    return result.codeTerminate == TC_EXIT && result.codeResult == 0;
}

}  // namespace backup
