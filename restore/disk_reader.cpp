#include "restore/disk_reader.h"

#include <cstdio>
#include <cstring>

#include "common/crc.h"
#include "common/disk_ioctl.h"
#include "common/format.h"

namespace {

constexpr const char* READ_ERROR_PROMPT = "Floppy read error - Abort, Retry, Skip file, Next floppy";
constexpr const char* CRC_ERROR_PROMPT =
    "Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy";
constexpr const char* READ_ABORTED = "Floppy disk read - Aborted";

void build_prompt(const disk_reader& reader, const char* suffix, char* out, std::size_t size) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", reader.expected_disk % 1000);
    std::snprintf(out, size, "Insert %s %3.3s in drive %c: and press Return %.33s",
                  reader.options->prompt_word, digits, reader.options->drive_letter, suffix);
}

// Asks for the next disk until one is recognised, accepted and opened.
// Returns true when the user restarted from a disk out of order.
bool mount_next_disk(disk_reader& reader) {
    const restore_ui& ui = *reader.ui;
    release_disk(reader);
    ++reader.expected_disk;
    set_archive_number(reader, reader.expected_disk);

    ui.clear_prompt_row();
    ui.clear_disk_row();
    char prompt[160];
    build_prompt(reader, "", prompt, sizeof prompt);
    ui.beep();

    const char* keys = "\r";
    bool restart = false;
    for (;;) {
        char answer = '\r';
        if (reader.go) {
            reader.go = false;
        } else {
            answer = ui.prompt_choice(prompt, keys);
        }
        ui.clear_prompt_row();
        build_prompt(reader, "", prompt, sizeof prompt);
        keys = "\r";

        const int found = recognise_disk(reader);
        if (run_stopped(*reader.results)) return false;
        if (found == 0) continue;
        if (reader.first_disk) reader.expected_set = reader.found_set;

        if (found == reader.expected_disk && reader.found_set == reader.expected_set) {
            restart = false;
        } else if (answer == 'r') {
            set_archive_number(reader, found);
            restart = true;
        } else {
            ui.set_disk_note(reader.found_set != reader.expected_set ? "Wrong ZARNSAV set"
                                                                     : "Disk out of sequence");
            build_prompt(reader, "or R to restart from this disk", prompt, sizeof prompt);
            keys = "\rr";
            continue;
        }

        reader.bytes_left_on_disk = reader.disk_stream_bytes;
        if (open_disk_stream(reader) != NO_ERROR) {
            ui.set_disk_note("Error opening archive file");
            continue;
        }
        break;
    }

    ui.clear_prompt_row();
    reader.first_disk = false;
    reader.bytes_read_on_disk = 0;
    if (restart) {
        reader.expected_disk = reader.found_disk;
        reader.expected_set = reader.found_set;
    }
    return restart;
}

// Reads bytes into the read buffer; true when all n arrived.
bool read_raw_bytes(disk_reader& reader, std::uint32_t n) {
    if (reader.raw_mode) {
        // A track read gives the whole track; the block must fill n of it.
        return raw_read_track(reader, reader.track_index) == 0;
    }
    ULONG got = 0;
    reader.ui->trace_point(521);
    const APIRET rc = DosRead(reader.drive_handle, reader.read_buffer, n, &got);
    reader.ui->trace_point(524);
    return rc == NO_ERROR && got == n;
}

void reposition(disk_reader& reader) {
    if (reader.raw_mode) return;  // the same logical track is read again
    LONGLONG at = 0;
    reader.ui->trace_point(531);
    DosSetFilePtrL(reader.drive_handle, reader.bytes_read_on_disk, FILE_BEGIN, &at);
    reader.ui->trace_point(533);
}

// Asks what to do about a block that failed and logs the answer: after
// Abort the run's abort text is set, after Retry the block is read again
// from where it started.
char ask_about_block(disk_reader& reader, const char* prompt, const char* keys) {
    const restore_ui& ui = *reader.ui;
    const char key = ui.prompt_choice(prompt, keys);
    log_prompt_answer(reader, prompt, key);
    ui.clear_prompt_row();
    if (key == 'a') reader.results->abort_text = READ_ABORTED;
    if (key == 'r') reposition(reader);
    return key;
}

void count_block_errors(disk_reader& reader, std::uint32_t blocks) {
    reader.results->block_errors += blocks;
    reader.ui->show_block_errors(reader.results->block_errors);
}

// Reads and tests one block. Returns 0 (good or accepted), 's' or 'n', or
// 'a' after Abort (recorded in the results). A block given up after a read
// error counts as a block error, as one after a CRC error does already.
char read_block(disk_reader& reader) {
    const restore_ui& ui = *reader.ui;
    const std::uint32_t n = static_cast<std::uint32_t>(
        reader.bytes_left_on_disk < reader.block_size ? reader.bytes_left_on_disk : reader.block_size);
    char result = 0;
    for (;;) {
        const bool read_ok = read_raw_bytes(reader, n);
        const std::uint8_t* b = reader.read_buffer;
        const bool block_ok = read_ok && n >= BLOCK_HEADER_SIZE &&
                              block::data_length(b) + std::uint32_t{BLOCK_HEADER_SIZE} == n &&
                              block::first_record(b) < n;
        if (!block_ok) {
            const char key = ask_about_block(reader, READ_ERROR_PROMPT, "arsn");
            if (key == 'a') return 'a';
            if (key == 'r') continue;
            count_block_errors(reader, 1);
            result = key;
            break;
        }
        const std::uint16_t crc = crc_add(0, b + BLOCK_HEADER_SIZE, block::data_length(b));
        if (crc == block::crc(b)) break;
        count_block_errors(reader, 1);
        const char key = ask_about_block(reader, CRC_ERROR_PROMPT, "airsn");
        if (key == 'a') return 'a';
        if (key == 'r') continue;
        if (key != 'i') result = key;
        break;
    }
    reader.bytes_read_on_disk += n;
    reader.bytes_left_on_disk -= n;
    reader.total_bytes_read += n;
    ui.show_bytes_in(reader.total_bytes_read);
    if (reader.raw_mode) ++reader.track_index;
    return result;
}

}  // namespace

void set_archive_number(disk_reader& reader, int disk_number) {
    std::snprintf(reader.archive_name, sizeof reader.archive_name, "%c:%s.%03d",
                  reader.options->drive_letter, reader.options->archive_base, disk_number % 1000);
}

void start_disk_reader(disk_reader& reader, const restore_options& options, const restore_ui& ui,
                       run_results& results, std::uint8_t* read_buffer) {
    reader = disk_reader{};
    reader.options = &options;
    reader.ui = &ui;
    reader.results = &results;
    reader.read_buffer = read_buffer;
    reader.go = options.go;
    std::snprintf(reader.search_pattern, sizeof reader.search_pattern, "%c:%s.*",
                  options.drive_letter, options.archive_base);
    set_archive_number(reader, 1);
    // No disk yet, and the last block read was not the last of the set.
    block::set_first_record(read_buffer, 0, false);
}

fetch_result fetch_block(disk_reader& reader, bool& resync_pending) {
    if (reader.bytes_left_on_disk <= 0) {
        if (block::last_block(reader.read_buffer)) return fetch_result::end_of_set;
        if (mount_next_disk(reader)) resync_pending = true;
        if (run_stopped(*reader.results)) return fetch_result::stopped;
        ++reader.disk_count;
        reader.ui->show_disks(reader.disk_count);
    }
    const char result = read_block(reader);
    if (result == 'a') return fetch_result::stopped;
    if (result == 's' || result == 'n') {
        resync_pending = true;
        if (result == 'n') drop_rest_of_disk(reader);
        // The dropped block stays in the read buffer: when it was the last
        // block of the set, its LAST_BLOCK ends the run at the next step
        // instead of asking for a disk that does not exist.
        return fetch_result::block_dropped;
    }
    return fetch_result::block_ready;
}

void drop_rest_of_disk(disk_reader& reader) {
    if (reader.bytes_left_on_disk > 0) {
        const std::int64_t size = reader.block_size;
        count_block_errors(reader, static_cast<std::uint32_t>((reader.bytes_left_on_disk + size - 1) / size));
    }
    reader.bytes_left_on_disk = 0;
}

void release_disk(disk_reader& reader) {
    if (reader.drive_handle == 0) return;
    const HFILE handle = reader.drive_handle;
    if (reader.raw_mode) {
        reader.ui->trace_point(301);
        disk_command(handle, DSK_UNLOCKDRIVE);
        reader.ui->trace_point(303);
    }
    reader.ui->trace_point(305);
    DosClose(handle);
    reader.ui->trace_point(307);
    reader.ui->trace_step("Close", handle);
    reader.drive_handle = 0;
}

void log_prompt_answer(const disk_reader& reader, const char* prompt, char key) {
    char line[200];
    std::snprintf(line, sizeof line, "%s:%s - %c", reader.found_digits, prompt, key);
    reader.ui->log_line(0, line);
}
