// The screen, prompt and log operations the restore modules use, gathered in
// one table so that the stream parser, the disk prompts and the file restore
// can be driven by tests with scripted answers. The program passes the
// status-screen table (screen_ui); tests pass their own.
#pragma once

#include <cstdint>

namespace restore {

struct restore_ui {
    char (*prompt_choice)(const char* text, const char* keys);
    void (*clear_prompt_row)();
    void (*clear_disk_row)();
    void (*log_line)(std::uint32_t return_code, const char* text);
    void (*add_name_line)(const char* text);
    void (*set_name_note)(const char* text);
    void (*set_disk_note)(const char* text);
    int (*show_disk_line)(const char* disk_text, std::uint16_t date, std::uint16_t time);
    void (*show_disks)(std::uint32_t n);
    void (*show_files)(std::uint32_t n);
    void (*show_bytes_in)(std::uint32_t n);
    void (*show_bytes_out)(std::uint32_t n);
    void (*show_block_errors)(std::uint32_t n);
    void (*show_crc_errors)(std::uint32_t n);
    void (*show_verify_errors)(std::uint32_t n);
    void (*trace_point)(unsigned number);
    void (*trace_step)(const char* text, unsigned number);
    void (*beep)();
    // A line for the log and plain output only (optional; the log alone
    // when missing).
    void (*note_line)(const char* text);
};

// The table that drives the status screen, its prompts and the log.
const restore_ui& screen_ui();

}  // namespace restore
