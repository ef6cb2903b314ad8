// The set reader on arbitrary blocks, driven once with the restore
// program's hooks (decoding included) and once with the lister's: the input
// is a run of data blocks, each taken by its own block header as the disk
// reader takes them (data_length + 6 bytes, first_record inside the block).
// Prompts are answered in turn with Ignore, Skip and Next floppy, so that
// every path of the reader is reached; the restore's records go to a sink
// that routes EA bytes and data the way the file restore does, and reads
// each entry's Linux record as the restore does. Every stored name goes through the test
// the restore program puts it to, and a name it lets through must stay in
// its place under /A and /C (the seeds hold names that try to escape).
// The named seeds in corpus/stream/ are sets made through the backup
// program's block assembler by tests/unit/setread/fuzz_seeds_test.cpp; the
// others are inputs the fuzzer found.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/crc.h"
#include "common/format.h"
#include "restore/file_restore.h"
#include "restore/stored_name.h"
#include "lister/list_step.h"
#include "restore/stream_parser.h"
#include "restore/unix_restore.h"
#include "setread/set_reader.h"

using namespace restore;

namespace {

unsigned g_answer = 0;

char answer_prompt(const char*, const char* keys) {
    // Never Abort: cycle through the other keys the prompt offers.
    const std::size_t count = std::strlen(keys);
    for (std::size_t tries = 0; tries < count; ++tries) {
        const char key = keys[(g_answer++) % count];
        if (key != 'a') return key;
    }
    return keys[0];
}
char answer_console(std::string_view, std::string_view keys) {
    const std::string text(keys);
    return answer_prompt(text.c_str(), text.c_str());
}
void print_nothing(std::string_view) {}
void entry_inside(lister::list_run& run, const catalog_entry& entry) {
    // The name lies inside the record buffer.
    const auto* name = reinterpret_cast<const std::uint8_t*>(entry.name.data());
    if (name < run.reader.record || name + entry.name.size() > run.reader.record + RECORD_BUFFER_SIZE) std::abort();
}
void nothing() {}
void log_text(std::uint32_t, const char*) {}
void text(const char*) {}
int disk_line(const char*, std::uint16_t, std::uint16_t) { return 1; }
void count(std::uint32_t) {}
void trace(unsigned) {}
void step(const char*, unsigned) {}

const restore_ui QUIET_UI = {
    .prompt_choice = answer_prompt,
    .clear_prompt_row = nothing,
    .clear_disk_row = nothing,
    .log_line = log_text,
    .add_name_line = text,
    .set_name_note = text,
    .set_disk_note = text,
    .show_disk_line = disk_line,
    .show_disks = count,
    .show_files = count,
    .show_bytes_in = count,
    .show_bytes_out = count,
    .show_block_errors = count,
    .show_crc_errors = count,
    .show_verify_errors = count,
    .trace_point = trace,
    .trace_step = step,
    .beep = nothing,
    .note_line = nullptr,
};

struct sink_state {
    std::uint16_t data_crc = 0;
    std::uint32_t ea_bytes = 0;
};

int sink_write(void* context, const std::uint8_t* bytes, std::uint32_t n) {
    auto& s = *static_cast<sink_state*>(context);
    s.data_crc = crc_add(s.data_crc, bytes, static_cast<std::int32_t>(n));
    return 0;
}
int sink_ea(void* context, const std::uint8_t* bytes, std::uint32_t n, std::uint32_t& ea_remaining) {
    auto& s = *static_cast<sink_state*>(context);
    const std::uint32_t take = ea_remaining < n ? ea_remaining : n;
    s.ea_bytes += take;
    if (ea_remaining > n) {
        ea_remaining -= n;
        return 0;
    }
    ea_remaining = 0;
    return n > take ? sink_write(context, bytes + take, n - take) : 0;
}
bool has_component(const char* name, const char* component) {
    const std::size_t n = std::strlen(component);
    for (const char* p = name; (p = std::strstr(p, component)) != nullptr; ++p) {
        const bool starts = p == name || p[-1] == '\\' || (p == name + 2 && name[1] == ':');
        if (starts && (p[n] == '\0' || p[n] == '\\')) return true;
    }
    return false;
}

// What a usable name and its /A and /C targets must never hold.
void check_stored_name(const std::uint8_t* payload, std::uint32_t length) {
    static char name[NAME_BUFFER_SIZE];
    static char plain[NAME_BUFFER_SIZE];
    static char target[NAME_BUFFER_SIZE];
    static char display[NAME_BUFFER_SIZE + 16];
    const std::uint32_t room = length - ENTRY_HEADER_SIZE;
    const std::uint32_t n = std::min<std::uint32_t>({entry::name_length(payload), room, NAME_BUFFER_SIZE - 1});
    std::memcpy(name, entry::name(payload), n);
    name[n] = '\0';
    if (!plain_stored_name(name, plain, sizeof plain)) return;
    for (const char* p = plain; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '/' || (c == ':' && p != plain + 1)) std::abort();
    }
    if (has_component(plain, "..") || has_component(plain, ".") || std::strstr(plain, "\\\\")) std::abort();
    restore_options all;
    all.to_subdirectories = true;
    cut_target_name(all, plain, target, display, NAME_BUFFER_SIZE);
    if (target[0] == '\\' || std::strchr(target, ':') != nullptr || has_component(target, "..")) std::abort();
    restore_options current;
    current.to_current_directory = true;
    if (cut_target_name(current, plain, target, display, NAME_BUFFER_SIZE) &&
        (std::strchr(target, '\\') != nullptr || std::strchr(target, ':') != nullptr ||
         std::strcmp(target, "..") == 0 || std::strcmp(target, ".") == 0))
        std::abort();
}

int sink_begin(void* context, const std::uint8_t* r, std::uint32_t& ea_remaining) {
    ea_remaining = 0;
    const std::uint32_t length = record::payload_length(r);
    if (length < ENTRY_HEADER_SIZE) return 1;
    const std::uint8_t* payload = record::payload(r);
    check_stored_name(payload, length);
    // The Linux record, read as the restore reads it before it touches a
    // target: damaged or oversized ones must come out as damaged, never
    // crash.
    unix_record::record linux_record;
    if (read_entry_record(payload, length, record::type(r), &linux_record) == record_state::valid &&
        (linux_record.mode & ~unix_record::MODE_BITS) != 0)
        std::abort();
    const std::uint32_t ea_start = ENTRY_HEADER_SIZE + entry::name_length(payload);
    const std::uint8_t type = record::type(r);
    if (type == REC_DIR || type == REC_EMPTY_FILE) return 0;
    if (ea_start > length || length - ea_start < 4) return 1;
    ea_remaining = get_u32(payload + ea_start);
    if (ea_remaining < 4 || ea_remaining > (16u << 20)) {
        ea_remaining = 0;
        return 1;
    }
    return sink_ea(context, payload + ea_start, length - ea_start, ea_remaining);
}
void sink_end(void* context, std::uint16_t) { static_cast<sink_state*>(context)->data_crc = 0; }

// The blocks of the input, in order, into a reader that is already started.
void feed_blocks(setread::set_reader& reader, const std::uint8_t* data, std::size_t size) {
    static std::uint8_t block[FILE_BLOCK_SIZE];
    g_answer = 0;
    std::size_t at = 0;
    while (at + BLOCK_HEADER_SIZE <= size) {
        const std::size_t n = BLOCK_HEADER_SIZE + static_cast<std::size_t>(block::data_length(data + at));
        if (n > size - at || n > sizeof block) break;
        std::memcpy(block, data + at, n);
        at += n;
        if (block::first_record(block) >= n) continue;  // the reader refuses such a block
        // The first input byte decides whether the reader starts in resync.
        if (at == n && (data[0] & 1) != 0) reader.resync_pending = true;
        reader.bytes_left_on_disk = 1;
        if (setread::join_block(reader, block) != setread::step_result::more) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<decoder_state> decoder = create_decoder_state();
    static std::uint8_t record_buffer[RECORD_BUFFER_SIZE];
    static std::uint8_t block_buffer[FILE_BLOCK_SIZE];
    reset_lzw_decoder(decoder->lzw);

    run_results results;
    sink_state sink;
    std::uint8_t password[PASSWORD_MAX + 1] = {};
    restore::stream_parser parser;
    parser.ui = &QUIET_UI;
    parser.results = &results;
    parser.password = password;
    parser.decoder = decoder.get();
    parser.sink = {
        .context = &sink,
        .begin_file = sink_begin,
        .take_ea_bytes = sink_ea,
        .write_file_data = sink_write,
        .end_file = sink_end,
    };
    setread::set_reader reader;
    restore::start_restore_reading(parser, reader, restore_options{}, block_buffer, record_buffer);
    feed_blocks(reader, data, size);

    static lister::list_run run;
    run = lister::list_run{};
    run.console = {.ask = answer_console, .print_line = print_nothing, .beep = nullptr};
    run.entry = entry_inside;
    lister::start_listing(run, lister::lister_settings('A', medium::raw_choice::detect, false), block_buffer,
                          record_buffer);
    feed_blocks(run.reader, data, size);
    return 0;
}
