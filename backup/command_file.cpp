/*
 * Opens a command file, lets parse_command_source pull its text through a read callback, and
 * closes it again.
 */
#include "backup/command_file.h"

#include "os2/os2.h"

namespace backup {

namespace {

// The context is the address of the HFILE in read_command_file, so the source is usable only until
// that function returns. At the end of the file DosRead succeeds with 0 bytes.
bool read_from_handle(void* context, void* buffer, std::size_t size, std::size_t* got) {
    const HFILE handle = *static_cast<HFILE*>(context);
    ULONG actual = 0;
    const APIRET rc = DosRead(handle, buffer, static_cast<ULONG>(size), &actual);
    *got = actual;
    return rc == NO_ERROR;
}

}  // namespace

parse_status read_command_file(backup_options& options, const char* name,
                               const option_actions& actions) {
    if (name[0] == '\0') return parse_status::usage;
    HFILE handle = 0;
    ULONG action = 0;
    const APIRET rc = DosOpen(name, &handle, &action, 0, FILE_NORMAL,
                              OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL,
                              nullptr);
    if (rc != NO_ERROR) return parse_status::command_file_error;
    const command_source source = {.read = read_from_handle, .context = &handle};
    // Held until the handle is closed, so a parse error does not leave the file open.
    const parse_status status = parse_command_source(options, source, actions);
    DosClose(handle);
    return status;
}

}  // namespace backup
