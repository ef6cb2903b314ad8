#include "lister/lister_main.h"

#include <cstdio>
#include <memory>
#include <new>

#include "common/catalog_file.h"
#include "lister/console.h"
#include "lister/disk.h"
#include "lister/list_step.h"
#include "lister/options.h"
#include "lister/usage.h"

namespace {

struct lister_run {
    lister_disk disk;
    catalog_file catalog;
};

fetched_block fetch(void* context, int* block_errors) {
    return lister_fetch_block(static_cast<lister_run*>(context)->disk, block_errors);
}

void drop_rest_of_disk(void* context) { static_cast<lister_run*>(context)->disk.bytes_left = 0; }

char ask(void*, std::string_view prompt, std::string_view keys) { return console_ask(prompt, keys); }

void print_line(void*, std::string_view line) { console_line(line); }

// The disk offset is what has been read from this disk so far: the end of
// the block in which the header record ends.
void write_entry_line(void* context, const found_entry& entry) {
    auto& run = *static_cast<lister_run*>(context);
    catalog_line line;
    std::copy(run.disk.disk_text, run.disk.disk_text + 3, line.disk_text);
    line.type = entry.type;
    line.date = entry.date;
    line.time = entry.time;
    line.size = entry.size;
    line.disk_offset = run.disk.bytes_read;
    line.name = entry.name;
    catalog_write_line(run.catalog, line);
}

int finish(lister_run& run, int exit_code) {
    release_disk(run.disk);
    catalog_close(run.catalog);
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

    auto run = std::make_unique<lister_run>();
    if (!options.no_catalog) catalog_open(run->catalog, true);
    lister_disk_init(run->disk, options.drive_letter, options.no_raw_test);
    run->disk.catalog = &run->catalog;

    std::unique_ptr<std::uint8_t[]> read_buffer(new (std::nothrow) std::uint8_t[FILE_BLOCK_SIZE]);
    if (!read_buffer) {
        console_line("Error allocating read buffer");
        return finish(*run, 1);
    }
    std::unique_ptr<list_state> state(new (std::nothrow) list_state);
    if (!state) {
        console_line("Error allocating decompress buffer");
        return finish(*run, 1);
    }
    run->disk.block = read_buffer.get();

    const list_io io{run.get(), fetch, drop_rest_of_disk, ask, print_line, write_entry_line};
    step_result result = step_result::more;
    while (result == step_result::more) result = list_step(*state, io);
    if (result == step_result::aborted) return finish(*run, 1);

    if (state->block_errors != 0) {
        char line[40];
        std::snprintf(line, sizeof line, "\n%d block errors\n", state->block_errors);
        console_write(line);
    }
    return finish(*run, 0);
}
