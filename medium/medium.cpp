/*
 * Sets up a medium, passes traces, notes and fatal errors to the program's hooks, and holds the
 * operations that are the same in both modes. set_up_medium must run first, and the hooks and step
 * numbers given to it must outlive the medium, which keeps pointers to them. Work that differs by
 * mode goes through the backend table in m.ops.
 */
#include "medium/backend_parts.h"

#include <cstdio>
#include <cstring>

namespace medium {

namespace {

const medium_hooks NO_HOOKS;
const step_numbers NO_STEPS;

// Stands in an empty table for a null pointer, so callers need to test only the single hook they
// want.
const medium_hooks& hooks_of(const medium& m) { return m.hooks != nullptr ? *m.hooks : NO_HOOKS; }

}  // namespace

void set_up_medium(medium& m, char drive_letter, const char* archive_base, raw_choice raw, disk_use use,
                   const medium_hooks* hooks, const step_numbers* steps, std::uint8_t* scratch) {
    m.drive_letter = drive_letter;
    // Cut to eight characters, which with the terminator fill archive_base.
    std::snprintf(m.archive_base, sizeof m.archive_base, "%.8s", archive_base);
    m.raw = raw;
    m.use = use;
    m.hooks = hooks;
    m.steps = steps;
    m.scratch = scratch;
    init_archive_search(m.search, drive_letter, archive_base);
    // A reader takes read-only archive files too; the backup program only
    // those it may delete or write over.
    m.search.attributes = use == disk_use::read ? FILE_NORMAL | FILE_READONLY | FILE_ARCHIVED : FILE_NORMAL;
    // Reads m.steps, so it has to follow the assignments above. The search gets copies of the
    // numbers and the trace hook; changing m.steps or m.hooks later does not reach it.
    const step_numbers& numbers = steps_of(m);
    m.search.first_trace = numbers.search_first;
    m.search.next_trace = numbers.search_next;
    m.search.name_trace = numbers.search_name;
    m.search.trace_point = hooks_of(m).trace_point;
}

const step_numbers& steps_of(const medium& m) { return m.steps != nullptr ? *m.steps : NO_STEPS; }

void trace(const medium& m, unsigned number) {
    if (number != 0 && hooks_of(m).trace_point != nullptr) hooks_of(m).trace_point(number);
}

void step(const medium& m, const char* text, unsigned number) {
    if (hooks_of(m).trace_step != nullptr) hooks_of(m).trace_step(text, number);
}

void note(const medium& m, const char* text) {
    if (hooks_of(m).note != nullptr) hooks_of(m).note(hooks_of(m).context, text);
}

APIRET fatal(const medium& m, const char* text, APIRET rc) {
    if (hooks_of(m).fatal != nullptr) hooks_of(m).fatal(hooks_of(m).context, text, rc);
    // Never NO_ERROR, so a caller can return this directly as its own failure.
    return rc != NO_ERROR ? rc : ERROR_GEN_FAILURE;
}

void note_with_code(char* out, std::size_t size, const char* text, std::int32_t code) {
    // At most 75 characters, a colon, 11 for the number and the terminator: 88 bytes hold any
    // note, and a smaller buffer cuts it short.
    std::snprintf(out, size, "%.75s:%d", text, static_cast<int>(code));
}

APIRET put_block(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at) {
    const APIRET rc = m.ops->write(m, block, length, at);
    // A failed write keeps its own code and is not read back.
    if (rc != NO_ERROR || !m.verify) return rc;
    return m.ops->read_back(m, block, length, at);
}

std::uint32_t block_size(const medium& m) {
    // The mode is told by the table's address. In raw mode the size is 0 while the geometry still
    // has its initial zeros.
    return m.ops == &raw_backend ? track_size(m.geometry) : FILE_BLOCK_SIZE;
}

void resume_disk(medium& m, const char* archive_name, set_stamp stamp) {
    m.volume.stamp = stamp;
    // Skips the drive letter and colon, so "A:ZARNPACK.003" is recorded as "ZARNPACK.003"; the
    // name must begin with those two characters.
    set_volume_name(m.volume, archive_name + 2);
    // Nothing is written here; the flag leaves the header to the closing of the disk.
    m.header_pending = true;
    m.started = true;
}

}  // namespace medium
