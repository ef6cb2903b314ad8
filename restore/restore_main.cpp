/*
 * Runs a restore from its arguments to its exit code. restore_main fills the options, paints the
 * screen, gets the buffers and links the parser, reader and file side of one session, then repeats
 * restore_step until it returns something other than more. The steps leave errors and stop reasons
 * in the shared run_results, which is acted on only after the open entry has been finished or
 * closed.
 */
#include "restore/restore_main.h"

#include <cstdio>
#include <memory>
#include <string>

#include "common/format.h"
#include "os2/os2.h"
#include "restore/file_restore.h"
#include "restore/options.h"
#include "restore/stream_parser.h"
#include "restore/usage.h"
#include "screen/screen.h"

namespace restore {

namespace {

std::uint8_t* allocate_buffer(std::uint32_t size, const char* failure_text) {
    PVOID memory = nullptr;
    const APIRET rc = DosAllocMem(&memory, size, PAG_COMMIT | PAG_READ | PAG_WRITE);
    // fatal_error ends the program, so callers use the returned pointer without a test.
    if (rc != NO_ERROR) fatal_error(rc, failure_text);
    return static_cast<std::uint8_t*>(memory);
}

void show_statistics(const run_results& results) {
    show_message("");
    if (results.block_errors != 0) show_statistic(static_cast<std::int32_t>(results.block_errors), " Block errors");
    if (results.crc_errors != 0) show_statistic(static_cast<std::int32_t>(results.crc_errors), " CRC errors");
    if (results.verify_errors != 0) show_statistic(static_cast<std::int32_t>(results.verify_errors), " Verify errors");
}

// A run whose patterns selected no name says so, naming them, on the
// message line and in the log; its exit code (4) is final_exit_code's.
void report_nothing_matched(const restore_options& options) {
    // Exclusions are left out of the text: including *.C and *.H while excluding *.BAK gives "No
    // files to restore match *.C *.H".
    std::string text = options.verify_only ? "No files to verify match" : "No files to restore match";
    for (const path_entry* e = options.selection.head.get(); e != nullptr; e = e->next.get())
        if ((e->flags & PATH_EXCLUDE) == 0) text += " " + e->pattern;
    show_message(text.c_str());
    log_line(0, text.c_str());
}

// One run's state; lives for the whole process.
struct restore_session {
    restore_options options;
    run_results results;
    setread::set_reader reader;
    restore::stream_parser parser;
    file_restore files;
};

// The run's entries, for a fatal end that comes from deep inside a step (the
// end of input at a prompt): the entry being restored is incomplete.
file_restore* entries_of_the_run = nullptr;

// The hook takes no argument, so it finds the run's entries through the pointer above.
void end_open_entry() {
    if (entries_of_the_run != nullptr) close_open_target(*entries_of_the_run);
}

}  // namespace

int final_exit_code(int exit_code, bool name_matched) {
    // An earlier code wins: 0 with no match becomes 4, but 2 with no match stays 2.
    return (exit_code == 0 && !name_matched) ? 4 : exit_code;
}

int restore_main(int argc, char** argv) {
    // Static, because entries_of_the_run goes on pointing into it after the return.
    static restore_session session;
    restore_options& options = session.options;
    run_results& results = session.results;

    screen_select(screen_program::restore);
    char banner[64];
    build_banner(banner, sizeof banner);
    log_start();

    for (int i = 1; i < argc; ++i) {
        const parse_result parsed = parse_argument(options, argv[i], false);
        if (parsed.status == parse_status::usage_error) {
            print_usage(stdout);
            log_finish();
            return 1;
        }
        if (parsed.status == parse_status::fatal_error) fatal_error(parsed.fatal_code, parsed.fatal_text);
    }
    // The steps from here to paint_screen need the whole command line, since a later argument may
    // still change what they read.
    finish_options(options);
    options.unattended = !os2_input_is_terminal();
    if (options.monochrome) set_monochrome();
    set_step_mode(options.step_mode);

    paint_screen(banner);
    std::uint8_t* read_buffer = allocate_buffer(setread::READ_BUFFER_SIZE, "Error allocating read buffer");
    std::unique_ptr<decoder_state> decoder = create_decoder_state();
    if (!decoder) fatal_error(ERROR_NOT_ENOUGH_MEMORY, "Error allocating write buffer");
    std::uint8_t* record_buffer = allocate_buffer(RECORD_BUFFER_SIZE, "Error allocating decompress buffer");
    std::uint8_t* file_buffer = allocate_buffer(FILE_BUFFER_SIZE, "Error allocating verify buffer");

    const restore_ui& ui = screen_ui();
    start_file_restore(session.files, options, ui, results, file_buffer);
    // Set before the hook is installed and after start_file_restore, so the hook finds entries
    // that are ready to be closed.
    entries_of_the_run = &session.files;
    set_fatal_end_hook(end_open_entry);
    restore::stream_parser& parser = session.parser;
    parser.ui = &ui;
    parser.results = &results;
    parser.password = options.password;
    parser.sink = file_restore_sink(session.files);
    parser.decoder = decoder.get();
    restore::start_restore_reading(parser, session.reader, options, read_buffer, record_buffer);

    setread::step_result step = setread::step_result::more;
    while (step == setread::step_result::more) step = restore::restore_step(parser);
    if (step == setread::step_result::finished) {
        finish_set(session.files, parser.end_record_seen);
    } else {
        close_open_target(session.files);
    }
    // The open entry has been dealt with above, so the hook goes before the fatal calls below
    // could run it a second time.
    set_fatal_end_hook(nullptr);
    // Abort is looked at first: if both texts are set, the program ends with exit 3 and not 2.
    if (results.abort_text != nullptr) fatal_abort(results.abort_text);
    if (results.fatal_text != nullptr) fatal_error(results.fatal_code, results.fatal_text);
    setread::release_disk(session.reader);

    // The counters are read off the screen before a message line moves them.
    if (options.show_statistics) print_counter_line();
    if (!results.name_matched) report_nothing_matched(options);
    if (options.show_statistics) show_statistics(results);
    log_finish();
    return final_exit_code(results.exit_code, results.name_matched);
}

}  // namespace restore
