/*
 * Fills the restore_ui table with the functions of the real screen and log, so that the restore
 * modules reach them through screen_ui alone.
 */
#include "os2/os2.h"
#include "restore/ui.h"
#include "screen/screen.h"

namespace restore {

namespace {

// The table's beep takes no arguments, so the tone is fixed here: 400 hertz for 250 milliseconds.
void disk_beep() { DosBeep(400, 250); }

const restore_ui SCREEN_UI = {
    .prompt_choice = prompt_choice,
    .clear_prompt_row = clear_prompt_row,
    .clear_disk_row = clear_disk_row,
    .log_line = log_line,
    .add_name_line = add_name_line,
    .set_name_note = set_name_note,
    .set_disk_note = set_disk_note,
    .show_disk_line = show_disk_line,
    .show_disks = show_disks,
    .show_files = show_files,
    .show_bytes_in = show_bytes_in,
    .show_bytes_out = show_bytes_out,
    .show_block_errors = show_block_errors,
    .show_crc_errors = show_crc_errors,
    .show_verify_errors = show_verify_errors,
    .trace_point = trace_point,
    .trace_step = trace_step,
    .beep = disk_beep,
    .note_line = note_line,
};

}  // namespace

const restore_ui& screen_ui() { return SCREEN_UI; }

}  // namespace restore
