#include "test_support.h"

#include <set>
#include <stdexcept>

namespace restore_test {

namespace {

screen_record* g_record = nullptr;

char ui_prompt(const char* text, const char* keys) {
    g_record->prompts.push_back(text);
    if (g_record->prompts.size() > g_record->prompt_limit) throw std::runtime_error("endless prompts: " + std::string(text));
    if (g_record->answers.empty()) return keys[0];
    const char key = g_record->answers.front();
    g_record->answers.pop_front();
    return key;
}
void ui_nothing() {}
void ui_log(std::uint32_t code, const char* text) {
    g_record->log.push_back(code == 0 ? std::string(text) : std::string(text) + "::" + std::to_string(code));
}
void ui_name_line(const char* text) { g_record->name_lines.push_back(text); }
void ui_name_note(const char* text) { g_record->name_notes.push_back(text); }
void ui_disk_note(const char* text) { g_record->disk_notes.push_back(text); }
int ui_disk_line(const char* digits, std::uint16_t, std::uint16_t) {
    return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
}
void ui_count(std::uint32_t) {}
void ui_block_errors(std::uint32_t n) { g_record->block_errors_shown = n; }
void ui_files(std::uint32_t n) { g_record->files_shown = n; }
void ui_trace(unsigned n) { g_record->traces.push_back(n); }
void ui_step(const char*, unsigned) {}

const restore::restore_ui RECORDING_UI = {
    .prompt_choice = ui_prompt,
    .clear_prompt_row = ui_nothing,
    .clear_disk_row = ui_nothing,
    .log_line = ui_log,
    .add_name_line = ui_name_line,
    .set_name_note = ui_name_note,
    .set_disk_note = ui_disk_note,
    .show_disk_line = ui_disk_line,
    .show_disks = ui_count,
    .show_files = ui_files,
    .show_bytes_in = ui_count,
    .show_bytes_out = ui_count,
    .show_block_errors = ui_block_errors,
    .show_crc_errors = ui_count,
    .show_verify_errors = ui_count,
    .trace_point = ui_trace,
    .trace_step = ui_step,
    .beep = ui_nothing,
};

}  // namespace

screen_guard::screen_guard(screen_record& r) { g_record = &r; }
screen_guard::~screen_guard() { g_record = nullptr; }
const restore::restore_ui& recording_ui() { return RECORDING_UI; }

bytes make_record(std::uint8_t type, const bytes& payload, bool entry_start, int crc, std::uint8_t marker) {
    bytes r;
    put16(r, crc < 0 ? crc_of(payload) : static_cast<std::uint16_t>(crc));
    put16(r, static_cast<std::uint16_t>(payload.size() | (entry_start ? ENTRY_START : 0)));
    r.push_back(marker);
    r.push_back(type);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

bytes entry_payload(const std::string& name, std::uint32_t size, std::uint16_t prev_data_crc,
                    const bytes& ea_part_and_data, std::uint16_t date, std::uint16_t time) {
    bytes p;
    put32(p, size);
    put16(p, date);
    put16(p, time);
    put16(p, prev_data_crc);
    put16(p, static_cast<std::uint16_t>(name.size() + 1));
    put16(p, 0);
    put16(p, ENTRY_MARKER);
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
    p.insert(p.end(), ea_part_and_data.begin(), ea_part_and_data.end());
    return p;
}

std::vector<bytes> cut_blocks(const std::vector<bytes>& records, const std::vector<std::uint32_t>& sizes) {
    bytes stream;
    std::set<std::size_t> starts;
    for (const bytes& r : records) {
        starts.insert(stream.size());
        stream.insert(stream.end(), r.begin(), r.end());
    }
    std::vector<bytes> blocks;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < stream.size(); ++i) {
        const std::size_t size = std::min<std::size_t>(sizes[std::min(i, sizes.size() - 1)], stream.size() - offset);
        std::uint16_t first = 0;
        for (std::size_t k = 0; k < size; ++k) {
            if (starts.count(offset + k) != 0) {
                first = static_cast<std::uint16_t>(BLOCK_HEADER_SIZE + k);
                break;
            }
        }
        bytes block(BLOCK_HEADER_SIZE);
        block.insert(block.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset),
                     stream.begin() + static_cast<std::ptrdiff_t>(offset + size));
        block::set_crc(block.data(), crc_add(0, block.data() + BLOCK_HEADER_SIZE, static_cast<std::int32_t>(size)));
        block::set_data_length(block.data(), static_cast<std::uint16_t>(size));
        block::set_first_record(block.data(), first, offset + size == stream.size());
        blocks.push_back(std::move(block));
        offset += size;
    }
    return blocks;
}

}  // namespace restore_test
