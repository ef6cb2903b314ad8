// Test driver for the screen end-to-end tests: paints a program's status
// screen, asks, and ends in the way its first argument names.
//   screen_demo backup|restore   paint, prompt "\rd", wait for Return, statistics, exit 0
//   screen_demo fatal            paint, fatal_error(2, ...)          (exit 2)
//   screen_demo wait             paint, prompt until killed          (Ctrl-C 130, SIGTERM)
//   screen_demo typeahead        paint, 1 s pause, then the prompt   (exit 0)
//   screen_demo abort|segv       paint, wait for a key, then crash   (SIGABRT, SIGSEGV)
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "os2/os2.h"
#include "screen/screen.h"

namespace {

void paint(screen_program program, const char* banner) {
    screen_select(program);
    log_start();
    paint_screen(banner);
    show_files(12);
    show_bytes_in(34567);
    if (program == screen_program::backup) {
        show_elapsed(3725);
        show_queue_fill(0, 30);
        add_read_line("C:\\WORK\\A.TXT");
        set_read_note("Empty file");
        add_compress_line("C:\\WORK\\B.TXT");
        set_compress_note("Compressing");
        add_write_line("C:\\WORK\\C.TXT");
        show_disk_line("001", make_fdate(2024, 3, 7), make_ftime(9, 5, 42));
        set_disk_note("Writing");
        progress_start(39);
        progress_step(0);
    } else {
        show_disks(1);
        add_name_line("C:\\WORK\\A.TXT");
        set_name_note("Restored");
        show_crc_errors(2);
    }
}

void finish() {
    show_statistic(12, " files backed up");
    show_statistic(-5, " seconds");
    log_finish();
}

int demo(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "backup";
    if (std::strcmp(mode, "restore") == 0) {
        paint(screen_program::restore, "Restore demo banner");
        prompt_choice("Continue (y/n)", "yn");
        wait_key("\r");
        finish();
        return 0;
    }
    paint(screen_program::backup, "Backup demo banner");
    if (std::strcmp(mode, "fatal") == 0) fatal_error(2, "Error opening command file");
    if (std::strcmp(mode, "wait") == 0)
        for (;;) prompt_choice("Waiting for nothing", "");
    if (std::strcmp(mode, "typeahead") == 0) DosSleep(1000);
    if (std::strcmp(mode, "abort") == 0 || std::strcmp(mode, "segv") == 0) {
        // A key first, so the keyboard is raw and the screen drawn when it crashes.
        prompt_choice("Press Return to crash", "\r");
        if (mode[0] == 'a') std::abort();
        std::raise(SIGSEGV);
    }
    clear_prompt_row();
    trace_point(949);
    prompt_choice("Insert disk 2 and press Return or D", "\rd");
    wait_key("\r");
    finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return os2_run(argc, argv, demo); }
