/*
 * Connects the set reader to the restore: the hooks built here turn the reader's calls into
 * prompts, screen updates and log lines, and take_record passes its records on to the entry sink.
 * The hooks get the stream_parser back as an untyped context, so it must stay at its address while
 * the reader runs. Two of its fields carry state from record to record: await_file_header drops
 * records until one starts an entry, and ea_remaining decides whether a payload is EA bytes or
 * file data. Errors and abort texts go into run_results, while the returned verdict tells the
 * reader how to go on.
 */
#include "restore/stream_parser.h"

#include <cstdio>

#include "common/format.h"

namespace restore {

namespace {

using setread::damage_answer;
using setread::damage_kind;
using setread::damage_report;
using setread::verdict;

constexpr const char* DECODE_PROMPT = "Decompression error - Abort, Skip to next file, Next floppy";
constexpr const char* DECODE_ABORTED = "Decompression error - Aborted";
constexpr const char* WRONG_PASSWORD = "Incorrect password supplied";

stream_parser& parser_of(void* context) { return *static_cast<stream_parser*>(context); }

// Adds to the total of the run; the screen gets the new total, not the increment.
void count_block_errors(stream_parser& parser, std::uint32_t blocks) {
    parser.results->block_errors += blocks;
    parser.ui->show_block_errors(parser.results->block_errors);
}

// Puts a question, logs the answer and records the abort text after Abort.
char ask_and_log(stream_parser& parser, const char* prompt, const char* keys, const char* abort_text) {
    const char key = parser.ui->prompt_choice(prompt, keys);
    log_prompt_answer(parser, prompt, key);
    parser.ui->clear_prompt_row();
    if (key == 'a') parser.results->abort_text = abort_text;
    return key;
}

damage_answer on_damage(void* context, const damage_report& report) {
    stream_parser& parser = parser_of(context);
    if (report.kind == damage_kind::old_version_record) {
        // The answer is ignored and not logged: whichever key is pressed, reading goes on with the
        // next disk, and no block error is counted.
        parser.ui->prompt_choice(report.prompt, report.keys);
        parser.ui->clear_prompt_row();
        return damage_answer::next_disk;  // the rest of the disk is left
    }
    // A CRC error or a bad header is a block error before the question; an
    // unreadable block becomes one when it is given up.
    if (report.kind != damage_kind::read_error) count_block_errors(parser, 1);
    return setread::answer_of_key(ask_and_log(parser, report.prompt, report.keys, report.abort_text));
}

// The password record's payload, up to its terminating zero, against the
// scrambled password given with /Y (empty without it).
bool password_matches(const std::uint8_t* record, const std::uint8_t* password) {
    const std::uint8_t* payload = record::payload(record);
    const std::uint32_t length = record::payload_length(record);
    // The loop cannot run past the given password's own zero: there the bytes either differ
    // (false) or are both zero (true). A payload of A, B, zero matches "AB" at i = 2, but fails
    // there against "ABC", so a mere prefix is not accepted.
    for (std::uint32_t i = 0; i < length; ++i) {
        if (payload[i] != password[i]) return false;
        if (payload[i] == 0) return true;
    }
    return false;  // no terminating zero: not a password we could have given
}

verdict take_record(void* context, std::uint8_t* record) {
    stream_parser& parser = parser_of(context);
    const std::uint8_t type = record::type(record);
    const entry_sink& sink = parser.sink;

    // End records are handled before the await_file_header test, so they take effect even while
    // the records of a dropped entry are passed over. Both kinds close the current entry with the
    // record's CRC; after REC_APPENDED reading goes on, after REC_END the set is finished.
    if (type == REC_END || type == REC_APPENDED) {
        sink.end_file(sink.context, record::crc(record));
        if (type == REC_APPENDED) return verdict::go_on;
        parser.end_record_seen = true;
        return verdict::finished;
    }
    // This too comes before the skipping and the decoding, so a wrong password stops the run
    // before any later record reaches the sink.
    if (type == REC_PASSWORD) {
        if (password_matches(record, parser.password)) return verdict::go_on;
        parser.results->abort_text = WRONG_PASSWORD;
        return verdict::stopped;
    }

    // The test uses the record as it was read, so records passed over never reach decode_record.
    // The flag is cleared here and set again below if the sink declines the new entry.
    if (parser.await_file_header) {
        if (!record::entry_start(record)) return verdict::go_on;
        parser.await_file_header = false;
    }

    const std::uint8_t* plain = decode_record(*parser.decoder, record);
    if (plain == nullptr) {
        count_block_errors(parser, 1);
        // For 'a' the abort text is already recorded by ask_and_log, so a stopped verdict has its
        // reason in the results. Any key other than 'a' and 'n' counts as a skip.
        switch (ask_and_log(parser, DECODE_PROMPT, "asn", DECODE_ABORTED)) {
        case 'a': return verdict::stopped;
        case 'n': return verdict::next_floppy;
        default: return verdict::skip;
        }
    }

    const std::uint8_t* payload = record::payload(plain);
    const std::uint32_t length = record::payload_length(plain);
    if (record::entry_start(plain)) {
        // A nonzero answer from the sink means that it wants no more of this entry: later records
        // are dropped until the next entry start. The EA count is cleared with it, so that no
        // remainder of a dropped entry is left over.
        parser.await_file_header = sink.begin_file(sink.context, plain, parser.ea_remaining) != 0;
        if (parser.await_file_header) parser.ea_remaining = 0;
    } else if (parser.ea_remaining > 0) {
        // A payload goes whole to one consumer: to the EA side while ea_remaining is above zero,
        // otherwise to the file data.
        parser.await_file_header = sink.take_ea_bytes(sink.context, payload, length, parser.ea_remaining) != 0;
    } else {
        parser.await_file_header = sink.write_file_data(sink.context, payload, length) != 0;
    }
    // The sink's answer only says whether to drop the entry. An abort or fatal error met inside
    // the sink shows up in the results, so they are checked after each such call.
    return run_stopped(*parser.results) ? verdict::stopped : verdict::go_on;
}

// Records may be missing between the last one taken and the next. Taking up again only at an entry
// start keeps later data from being joined to a file with a gap in it.
void realigned(void* context) {
    stream_parser& parser = parser_of(context);
    parser.await_file_header = true;
    parser.ea_remaining = 0;
}

void data_lost(void* context) {
    const entry_sink& sink = parser_of(context).sink;
    if (sink.data_lost != nullptr) sink.data_lost(sink.context);
}

char ask_for_disk(void* context, const char* prompt, const char* keys) {
    return parser_of(context).ui->prompt_choice(prompt, keys);
}
void clear_prompt(void* context) { parser_of(context).ui->clear_prompt_row(); }
void clear_disk_row(void* context) { parser_of(context).ui->clear_disk_row(); }
void disk_note(void* context, const char* text) { parser_of(context).ui->set_disk_note(text); }
void disk_found(void* context, const char* digits, set_stamp stamp) {
    parser_of(context).ui->show_disk_line(digits, stamp.date, stamp.time);
}
void disk_accepted(void* context, std::uint32_t disks) { parser_of(context).ui->show_disks(disks); }
void bytes_read(void* context, std::uint32_t total) { parser_of(context).ui->show_bytes_in(total); }
void beep(void* context) { parser_of(context).ui->beep(); }
// The reader's fatal errors are recorded; the run ends when the reader
// returns.
void fatal(void* context, const char* text, APIRET code) {
    run_results& results = *parser_of(context).results;
    results.fatal_text = text;
    results.fatal_code = code;
}
void note(const restore_ui& ui, const char* text) {
    if (ui.note_line != nullptr) ui.note_line(text);
    else ui.log_line(0, text);
}
// The disk row shows it (as a plain line too, with the disk's line); the
// log keeps it.
void medium_taken(void* context, const char* text) {
    const restore_ui& ui = *parser_of(context).ui;
    ui.log_line(0, text);
    ui.set_disk_note(text);
}
void drive_cause(void* context, const char* text) { note(*parser_of(context).ui, text); }
void blocks_given_up(void* context, std::uint32_t blocks) { count_block_errors(parser_of(context), blocks); }

}  // namespace

setread::reader_settings reader_settings_for(const restore_options& options) {
    setread::reader_settings settings;
    settings.drive_letter = options.drive_letter;
    // Both texts are copied into the settings' own arrays, cut to fit and zero-terminated.
    std::snprintf(settings.archive_base, sizeof settings.archive_base, "%s", options.archive_base);
    std::snprintf(settings.prompt_word, sizeof settings.prompt_word, "%s", options.prompt_word);
    settings.raw = options.raw_choice;
    settings.go = options.go;
    settings.unattended = options.unattended;
    settings.note_old_version_disks = true;
    return settings;
}

// The trace functions need no parser and are copied straight from the table, so parser.ui must be
// set before this is called.
setread::reader_hooks restore_hooks(stream_parser& parser) {
    return {
        .disk =
            {
                .medium = {.context = &parser,
                           .trace_point = parser.ui->trace_point,
                           .trace_step = parser.ui->trace_step,
                           .note = disk_note,
                           .fatal = fatal},
                .ask_for_disk = ask_for_disk,
                .clear_prompt = clear_prompt,
                .clear_disk_row = clear_disk_row,
                .disk_found = disk_found,
                .set_taken = nullptr,
                .disk_accepted = disk_accepted,
                .bytes_read = bytes_read,
                .beep = beep,
                .medium_taken = medium_taken,
                .drive_cause = drive_cause,
            },
        .records =
            {
                .context = &parser,
                .damage = on_damage,
                .blocks_given_up = blocks_given_up,
                .data_lost = data_lost,
                .realigned = realigned,
                .take_record = take_record,
            },
    };
}

void start_restore_reading(stream_parser& parser, setread::set_reader& reader, const restore_options& options,
                           std::uint8_t* block_buffer, std::uint8_t* record_buffer) {
    // Set before the reader starts, because a prompt answered in one of the hooks asks
    // parser.reader for the disk digits of its log line.
    parser.reader = &reader;
    setread::start_set_reader(reader, reader_settings_for(options), restore_hooks(parser), block_buffer,
                              record_buffer);
}

void log_prompt_answer(const stream_parser& parser, const char* prompt, char key) {
    // With the digits "003", the prompt "Retry" and the key 'r' the line reads "003:Retry - r"; a
    // longer text is cut at 199 characters.
    char line[200];
    std::snprintf(line, sizeof line, "%s:%s - %c", setread::disk_digits(*parser.reader), prompt, key);
    parser.ui->log_line(0, line);
}

}  // namespace restore
