// The status screen, prompts, fatal errors, trace numbers and the log file,
// shared by the backup program and the restore program. Each program selects
// its own row templates, counters, windows and log name once at start with
// screen_select; everything else is common.
#pragma once

#include <cstdint>

enum class screen_program { backup, restore };

// Selects templates, counters, windows, log file name and log texts.
// Called first thing in each program's main, before log_start.
void screen_select(screen_program program);

// ---- status screen (rows 0..24, columns 0..79)
void set_monochrome();
void paint_screen(const char* banner);
void put_text(int column, int row, const char* text);
void put_number(int column, int row, std::uint32_t value, int width);
void clear_row(int row);
void clear_prompt_row();
void clear_disk_row();

// Counters on row 5. Backup: files, bytes in, bytes out, elapsed, user time,
// queue fill. Restore: disks, files, bytes in, bytes out, block, CRC and
// verify errors.
void show_files(std::uint32_t n);
void show_bytes_in(std::uint32_t n);
void show_bytes_out(std::uint32_t n);
void show_elapsed(std::uint32_t seconds);
void show_user_time(std::uint32_t seconds);
void show_queue_fill(int queue, int elements);
void set_queue_buffers(int buffer_count);  // B of show_queue_fill (/B)
void show_disks(std::uint32_t n);
void show_block_errors(std::uint32_t n);
void show_crc_errors(std::uint32_t n);
void show_verify_errors(std::uint32_t n);

// Windows and notes.
void add_window_line(int first_row, int last_row, const char* text);
void add_write_line(const char* text);
void add_compress_line(const char* text);
void add_read_line(const char* text);
void add_name_line(const char* text);
void set_row_note(int row, const char* text);
void set_disk_note(const char* text);
void set_read_note(const char* text);
void set_compress_note(const char* text);
void set_name_note(const char* text);

// Disk line on row 2; returns the disk number.
int show_disk_line(const char* disk_text, std::uint16_t date, std::uint16_t time);
// "%2d/%.3s/%4d %02d:%02d:%02d" into out (at least 24 bytes).
void format_disk_date(std::uint16_t date, std::uint16_t time, char* out);

// Progress bar (backup program).
void progress_start(unsigned units);
void progress_step(unsigned index);

// ---- messages, prompts, fatal errors, trace numbers
// Whether a prompt is waiting for a key. Set by the prompting thread and
// read by others (the timer thread), so it is kept atomic.
bool user_waiting();
// Step mode (/Z): while not 0, trace_step stops at each step until Return;
// G answered there turns it off.
void set_step_mode(int mode);
int step_mode();

char wait_key(const char* key_set);
char prompt_choice(const char* text, const char* key_set);
void show_message(const char* text);
// A line for the log and for plain output (standard output not a
// terminal) that leaves the screen as it is: which medium a list put in the
// drive, why a drive is not ready.
void note_line(const char* text);
void show_statistic(std::int32_t value, const char* suffix);
// Without a terminal: prints the counter row as one line of headings and
// values ("Disks 1  Files 6 ..."); does nothing on a terminal.
void print_counter_line();
[[noreturn]] void fatal_error(std::uint32_t return_code, const char* text);
[[noreturn]] void fatal_abort(const char* text);
// Work a fatal end does first, once (the restore's unfinished entry); null
// for none.
void set_fatal_end_hook(void (*hook)());
void trace_point(unsigned number);
void trace_step(const char* text, unsigned number);

// ---- log file (ZARNSAV.LOG or ZARNLOAD.LOG in the current directory)
void log_start();
void log_finish();
void log_line(std::uint32_t return_code, const char* text);
void log_stamped(const char* text);
