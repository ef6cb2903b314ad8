/*
 * Takes one listing run from the command line to the exit code. The command line is parsed first,
 * so a wrong one ends the run before any state exists. After that the catalog, the console hooks
 * and two buffers are set up, and the set reader is stepped until it no longer asks for more. From
 * the moment the program state exists, each way out goes through finish, which gives up the disk
 * and the catalog.
 */
#include "lister/lister_main.h"

#include <cstdio>
#include <memory>
#include <new>

#include "common/catalog_file.h"
#include "lister/console.h"
#include "lister/list_step.h"
#include "lister/options.h"
#include "lister/usage.h"
#include "os2/os2.h"

namespace lister {

namespace {

// The run keeps a pointer to the catalog beside it, so the pair must stay at one address. A copy's
// run would still point at the catalog of the original.
struct lister_program {
    lister::list_run run;
    catalog_file catalog;
};

char ask(std::string_view prompt, std::string_view keys) { return console_ask(prompt, keys); }
void print_line(std::string_view line) { console_line(line); }
void disk_beep() { DosBeep(400, 250); }

void note_catalog_wait(void*) { console_line("Waiting for ZARNSAV.DIR, in use by another run"); }

// Also reached when a buffer cannot be allocated, before start_listing, and under /L with a
// catalog that was never opened, so both calls have to accept having nothing to give up.
int finish(lister_program& program, int exit_code) {
    setread::release_disk(program.run.reader);
    catalog_close(program.catalog);
    return exit_code;
}

// False after the usage text or the complaint has been shown.
bool read_command_line(int argc, char** argv, lister_options& options) {
    switch (parse_lister_options(argc, argv, options)) {
    case options_result::usage:
        print_usage();
        return false;
    case options_result::too_many_patterns:
        console_line("Too many arguments");
        return false;
    case options_result::ok:
        break;
    }
    return true;
}

// The run's console, catalog (unless /N) and, with /T, its table of
// patterns (kept in table).
void prepare_run(lister_program& program, const lister_options& options, path_list& table) {
    // Under /L the catalog stays closed but is still handed to the run below; a closed catalog
    // takes no lines.
    if (!options.no_catalog) catalog_open(program.catalog, true);
    lister::list_run& run = program.run;
    run.console = {.ask = ask, .print_line = print_line, .beep = disk_beep};
    run.catalog = &program.catalog;
    if (options.table) {
        for (const std::string& pattern : options.patterns) add_path(table, pattern.c_str(), 0);
        // Only the address is kept, so the table must outlive the last step.
        run.table = &table;
    }
}

struct list_buffers {
    std::unique_ptr<std::uint8_t[]> read;
    std::unique_ptr<std::uint8_t[]> record;
};

// False after the failure has been shown.
bool allocate_buffers(list_buffers& buffers) {
    // The nothrow form gives null instead of an exception, so the user sees a message and the
    // caller can still run finish.
    buffers.read.reset(new (std::nothrow) std::uint8_t[setread::READ_BUFFER_SIZE]);
    if (!buffers.read) {
        console_line("Error allocating read buffer");
        return false;
    }
    buffers.record.reset(new (std::nothrow) std::uint8_t[RECORD_BUFFER_SIZE]);
    if (!buffers.record) {
        console_line("Error allocating decompress buffer");
        return false;
    }
    return true;
}

// After the set was read to its end: the block errors and the catalog's
// outcome; the exit code.
int end_of_listing(lister_program& program) {
    // Block errors are reported but do not change the exit code: a set read with 3 of them still
    // gives 0 if the catalog finishes well.
    if (program.run.block_errors != 0) {
        char line[40];
        std::snprintf(line, sizeof line, "\n%d block errors\n", program.run.block_errors);
        console_write(line);
    }
    if (!catalog_finish(program.catalog, note_catalog_wait, nullptr)) {
        char line[96];
        // At most 75 characters of text, the colon, ten digits and the terminator make 87, which
        // fits in 96.
        std::snprintf(line, sizeof line, "%.75s:%u", catalog_loss_text(program.catalog),
                      static_cast<unsigned>(program.catalog.error));
        console_line(line);
        return finish(program, 1);
    }
    return finish(program, 0);
}

}  // namespace

int lister_main(int argc, char** argv) {
    print_banner();
    lister_options options;
    if (!read_command_line(argc, argv, options)) return 1;

    auto program = std::make_unique<lister_program>();
    path_list table;
    prepare_run(*program, options, table);
    // The reader gets bare pointers to these buffers, so they must stay in scope until finish has
    // released the disk.
    list_buffers buffers;
    if (!allocate_buffers(buffers)) return finish(*program, 1);
    lister::list_run& run = program->run;
    lister::start_listing(run, lister::lister_settings(options.drive_letter, options.raw, !os2_input_is_terminal()),
                          buffers.read.get(), buffers.record.get());

    setread::step_result result = setread::step_result::more;
    while (result == setread::step_result::more) result = setread::read_step(run.reader);
    // Stopped skips the summary and catalog_finish; the catalog is only closed.
    if (result == setread::step_result::stopped) return finish(*program, 1);
    return end_of_listing(*program);
}

}  // namespace lister
