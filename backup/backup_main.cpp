#include "backup/backup_main.h"

#include <cstdio>

#include "backup/command_file.h"
#include "backup/options.h"
#include "backup/pipeline.h"
#include "backup/run.h"
#include "backup/usage.h"
#include "os2/os2.h"
#include "screen/screen.h"

namespace backup {

namespace {

// Turns a failed command line into the usage text or a fatal error.
[[noreturn]] void command_line_failed(parse_status status) {
    switch (status) {
        case parse_status::command_file_error:
            fatal_error(2, "Error opening command file");
        case parse_status::out_of_memory:
            fatal_error(ERROR_NOT_ENOUGH_MEMORY, "Error allocating path list");
        case parse_status::path_too_long:
            std::fprintf(stderr, "ZARNSAV: a path name is longer than %u characters\n",
                         static_cast<unsigned>(PATH_ARGUMENT_MAX));
            std::fflush(stderr);
            usage_exit();
        case parse_status::usage:
        case parse_status::ok:
            break;
    }
    usage_exit();
}

}  // namespace

int backup_main(int argc, char** argv) {
    screen_select(screen_program::backup);
    log_start();  // the banner is built where it is shown: usage_exit, run_backup

    backup_options options;
    options.data_mode = MODE_COMPRESS;
    const option_actions actions = {
        .set_monochrome = set_monochrome,
        .read_command_file = read_command_file,
    };
    const parse_status status = parse_command_line(options, argc, argv, actions);
    if (status != parse_status::ok) command_line_failed(status);
    set_step_mode(options.step_mode);
    options.unattended = !os2_input_is_terminal();

    pipeline p;  // handed to every thread of the run; outlives them all
    open_pipeline(p, options);
    const int exit_code = run_backup(p);
    log_finish();
    return exit_code;
}

}  // namespace backup
