/*
 * Turns the set reader's callbacks into a listing. start_listing gives run.reader the hooks built
 * by lister_hooks, with the address of the list_run as their context, and the reader calls back
 * through them as blocks are joined to it. Disk and damage events go to the console, while
 * take_record passes the entries it can decode to run.entry, which is write_entry_line unless the
 * caller set another. The list_run must therefore stay at one address while its reader is in use.
 */
#include "lister/list_step.h"

#include <cstdio>
#include <string>

#include "common/catalog_line.h"
#include "common/date_text.h"
#include "common/entry_text.h"

namespace lister {

namespace {

using setread::damage_answer;
using setread::damage_kind;
using setread::damage_report;
using setread::verdict;

list_run& run_of(void* context) { return *static_cast<list_run*>(context); }

char ask_for_disk(void* context, const char* prompt, const char* keys) {
    return run_of(context).console.ask(prompt, keys);
}

void print(void* context, const char* text) { run_of(context).console.print_line(text); }

void disk_found(void* context, const char* digits, set_stamp stamp) {
    const std::string date = stamp_date_text(stamp.date, stamp.time);
    char line[64];
    std::snprintf(line, sizeof line, "ZARNSAV disk no %3.3s - Dated%s", digits, date.c_str());
    run_of(context).console.print_line(line);
}

void write_set_line(void* context, set_stamp stamp) {
    list_run& run = run_of(context);
    if (run.catalog == nullptr) return;
    catalog_write_line(*run.catalog, make_set_line(stamp.date, stamp.time, 0));
}

// Unlike ask and print_line, beep may be left null.
void beep(void* context) {
    if (run_of(context).console.beep != nullptr) run_of(context).console.beep();
}

// Damage of every kind but an unreadable block counts as a block error. A
// record of the older format is an invalid record header to the lister.
damage_answer on_damage(void* context, const damage_report& report) {
    list_run& run = run_of(context);
    const damage_report& asked = report.kind == damage_kind::old_version_record
                                     ? setread::damage_question(damage_kind::record_header)
                                     : report;
    // Counted before the question, so damage the user then ignores is in the total too.
    if (asked.kind != damage_kind::read_error) ++run.block_errors;
    const char answer = run.console.ask(asked.prompt, asked.keys);
    if (answer == 'a') run.console.print_line(asked.abort_text);
    return setread::answer_of_key(answer);
}

// REC_END alone ends the reading here. A record that does not start an entry is passed over, so an
// entry spread over several records is listed once.
verdict take_record(void* context, std::uint8_t* rec) {
    const std::uint8_t type = record::type(rec);
    if (type == REC_END) return verdict::finished;
    // Append and password records carry no entry.
    if (type == REC_APPENDED || type == REC_PASSWORD || !record::entry_start(rec)) return verdict::go_on;
    list_run& run = run_of(context);
    catalog_entry entry;
    // A record that cannot be decoded is skipped without a message. The entry's name points into
    // the record buffer, so run.entry has to use or copy it before returning.
    if (read_catalog_entry(rec, entry)) run.entry(run, entry);
    return verdict::go_on;
}

}  // namespace

setread::reader_settings lister_settings(char drive_letter, medium::raw_choice raw, bool unattended) {
    setread::reader_settings settings;
    settings.drive_letter = drive_letter;
    settings.raw = raw;
    settings.unattended = unattended;
    return settings;
}

setread::reader_hooks lister_hooks(list_run& run) {
    return {
        .disk =
            {
                // A fatal error is printed; the run ends when the reader returns.
                .medium = {.context = &run,
                           .trace_point = nullptr,
                           .trace_step = nullptr,
                           .note = print,
                           .fatal = [](void* context, const char* text, APIRET) { print(context, text); }},
                .ask_for_disk = ask_for_disk,
                .clear_prompt = nullptr,
                .clear_disk_row = nullptr,
                .disk_found = disk_found,
                .set_taken = write_set_line,
                .disk_accepted = nullptr,
                .bytes_read = nullptr,
                .beep = beep,
                .medium_taken = print,
                .drive_cause = print,
            },
        .records =
            {
                .context = &run,
                .damage = on_damage,
                .blocks_given_up = nullptr,
                .data_lost = nullptr,
                .realigned = nullptr,
                .take_record = take_record,
            },
    };
}

void start_listing(list_run& run, const setread::reader_settings& settings, std::uint8_t* block_buffer,
                   std::uint8_t* record_buffer) {
    // A caller may set its own entry function beforehand; take_record calls it without a null
    // test.
    if (run.entry == nullptr) run.entry = write_entry_line;
    setread::start_set_reader(run.reader, settings, lister_hooks(run), block_buffer, record_buffer);
}

void write_entry_line(list_run& run, const catalog_entry& entry) {
    if (run.catalog == nullptr && run.table == nullptr) return;
    char digits[3];
    // Disk number and offset are those of the reader at this moment, so the call has to come while
    // the entry's record is being taken.
    disk_number_text(static_cast<unsigned>(setread::disk_number(run.reader)), digits);
    const catalog_line line = entry_catalog_line(entry, digits, setread::bytes_read_on_disk(run.reader));
    if (run.catalog != nullptr) catalog_write_line(*run.catalog, line);
    // The table limits the console listing but not the catalog. The name is copied to a string
    // because match_list takes a plain pointer and the view carries no zero byte of its own.
    if (run.table != nullptr && match_list(*run.table, std::string(entry.name).c_str()))
        run.console.print_line(entry_text_line(line));
}

}  // namespace lister
