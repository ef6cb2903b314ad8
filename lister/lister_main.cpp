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

struct lister_program {
    lister::list_run run;
    catalog_file catalog;
};

char ask(std::string_view prompt, std::string_view keys) { return console_ask(prompt, keys); }
void print_line(std::string_view line) { console_line(line); }
void disk_beep() { DosBeep(400, 250); }

void note_catalog_wait(void*) { console_line("Waiting for ZARNSAV.DIR, in use by another run"); }

int finish(lister_program& program, int exit_code) {
    setread::release_disk(program.run.reader);
    catalog_close(program.catalog);
    return exit_code;
}

}  // namespace

int lister_main(int argc, char** argv) {
    print_banner();
    lister_options options;
    switch (parse_lister_options(argc, argv, options)) {
    case options_result::usage:
        print_usage();
        return 1;
    case options_result::too_many_patterns:
        console_line("Too many arguments");
        return 1;
    case options_result::ok:
        break;
    }

    auto program = std::make_unique<lister_program>();
    if (!options.no_catalog) catalog_open(program->catalog, true);
    lister::list_run& run = program->run;
    run.console = {.ask = ask, .print_line = print_line, .beep = disk_beep};
    run.catalog = &program->catalog;
    path_list table;
    if (options.table) {
        for (const std::string& pattern : options.patterns) add_path(table, pattern.c_str(), 0);
        run.table = &table;
    }

    std::unique_ptr<std::uint8_t[]> read_buffer(new (std::nothrow) std::uint8_t[setread::READ_BUFFER_SIZE]);
    if (!read_buffer) {
        console_line("Error allocating read buffer");
        return finish(*program, 1);
    }
    std::unique_ptr<std::uint8_t[]> record_buffer(new (std::nothrow) std::uint8_t[RECORD_BUFFER_SIZE]);
    if (!record_buffer) {
        console_line("Error allocating decompress buffer");
        return finish(*program, 1);
    }
    lister::start_listing(run, lister::lister_settings(options.drive_letter, options.raw, !os2_input_is_terminal()),
                          read_buffer.get(), record_buffer.get());

    setread::step_result result = setread::step_result::more;
    while (result == setread::step_result::more) result = setread::read_step(run.reader);
    if (result == setread::step_result::stopped) return finish(*program, 1);

    if (run.block_errors != 0) {
        char line[40];
        std::snprintf(line, sizeof line, "\n%d block errors\n", run.block_errors);
        console_write(line);
    }
    if (!catalog_finish(program->catalog, note_catalog_wait, nullptr)) {
        char line[96];
        std::snprintf(line, sizeof line, "%.75s:%u", catalog_loss_text(program->catalog),
                      static_cast<unsigned>(program->catalog.error));
        console_line(line);
        return finish(*program, 1);
    }
    return finish(*program, 0);
}

}  // namespace lister
