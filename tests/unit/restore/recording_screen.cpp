/*
 * Stands in for the restore screen in tests: plain functions in a hook table write what they are
 * given into one screen_record. The hooks carry no context argument, so they find that record
 * through a file-wide pointer, which a screen_guard sets and clears. A guard must therefore be
 * alive whenever a recording hook runs.
 */
#include "recording_screen.h"

#include <stdexcept>

namespace restore_test {

namespace {

// Not owned: the record must outlive its guard. Null while no guard is alive.
screen_record* g_record = nullptr;

// The text is stored before the limit test, so with a limit of 1000 prompt 1001 throws but is
// still recorded. Once the script runs out, the first of the offered keys is the answer.
char ui_prompt(const char* text, const char* keys) {
    g_record->prompts.push_back(text);
    if (g_record->prompts.size() > g_record->prompt_limit) throw std::runtime_error("endless prompts: " + std::string(text));
    if (g_record->answers.empty()) return keys[0];
    const char key = g_record->answers.front();
    g_record->answers.pop_front();
    return key;
}
void ui_nothing() {}
// Code 0 logs the bare text; code 5 with "x" logs "x::5".
void ui_log(std::uint32_t code, const char* text) {
    g_record->log.push_back(code == 0 ? std::string(text) : std::string(text) + "::" + std::to_string(code));
}
void ui_name_line(const char* text) { g_record->name_lines.push_back(text); }
void ui_name_note(const char* text) { g_record->name_notes.push_back(text); }
void ui_disk_note(const char* text) { g_record->disk_notes.push_back(text); }
// Reads exactly three decimal digits without checking them: "012" gives 0 + 10 + 2 = 12.
int ui_disk_line(const char* digits, std::uint16_t, std::uint16_t) {
    return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
}
void ui_count(std::uint32_t) {}
// Keeps just the latest value, unlike the hooks that append.
void ui_block_errors(std::uint32_t n) { g_record->block_errors_shown = n; }
void ui_files(std::uint32_t n) { g_record->files_shown = n; }
void ui_trace(unsigned n) { g_record->traces.push_back(n); }
void ui_step(const char*, unsigned) {}

// Designated initialisers must follow the member order of restore_ui. Counters wired to ui_count
// leave no trace in the record.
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
    .note_line = nullptr,
};

}  // namespace

screen_guard::screen_guard(screen_record& r) { g_record = &r; }
// Clears rather than restores, so guards must not be nested.
screen_guard::~screen_guard() { g_record = nullptr; }
const restore::restore_ui& recording_ui() { return RECORDING_UI; }

}  // namespace restore_test
