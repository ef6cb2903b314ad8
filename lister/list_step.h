// The lister's side of the set reader: its hooks print disks, damage and
// questions on the console, count block errors, write the set lines, and
// report every entry a header record describes (a catalog line).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/catalog_entry.h"
#include "common/catalog_file.h"
#include "common/patterns.h"
#include "setread/set_reader.h"

namespace lister {

// Where the lister's questions and lines go: the console, or a test.
struct lister_console {
    char (*ask)(std::string_view prompt, std::string_view keys) = nullptr;
    void (*print_line)(std::string_view line) = nullptr;
    void (*beep)() = nullptr;
};

struct list_run {
    lister_console console;
    setread::set_reader reader;
    catalog_file* catalog = nullptr;  // null or closed: no lines
    // Each entry found; by default its catalog line.
    void (*entry)(list_run& run, const catalog_entry& entry) = nullptr;
    int block_errors = 0;
    // /T: the entries these patterns select are printed as text lines.
    const path_list* table = nullptr;
};

// How the lister reads a set: base ZARNPACK, the word "disk", no /G, a raw
// test unless /D; unattended when standard input is not a terminal.
setread::reader_settings lister_settings(char drive_letter, medium::raw_choice raw, bool unattended);

// The hooks through which the set reader drives the lister; context is run.
setread::reader_hooks lister_hooks(list_run& run);

// Starts the set reader for a listing.
void start_listing(list_run& run, const setread::reader_settings& settings, std::uint8_t* block_buffer,
                   std::uint8_t* record_buffer);

// The catalog line of an entry: the disk being read, and as its disk offset
// what has been read from the disk so far (the end of the block in which
// the header record ends). With a table, also its text line when selected.
void write_entry_line(list_run& run, const catalog_entry& entry);

}  // namespace lister
