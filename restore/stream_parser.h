// The restore program's side of the set reader: its hooks show disks,
// damage and counts on the status screen and in the log, and each record the
// reader joins is tested (password), expanded and handed to the entry sink.
#pragma once

#include <cstdint>

#include "compress/decode_record.h"
#include "restore/entry_sink.h"
#include "restore/options.h"
#include "restore/run_results.h"
#include "restore/ui.h"
#include "setread/set_reader.h"

namespace restore {

struct stream_parser {
    const restore_ui* ui = nullptr;
    run_results* results = nullptr;
    setread::set_reader* reader = nullptr;  // for the disk number in log lines
    const std::uint8_t* password = nullptr;  // scrambled, zero-terminated
    entry_sink sink;
    decoder_state* decoder = nullptr;  // LZW dictionary and decode buffer

    bool end_record_seen = false;  // the set ended with its end record
    bool await_file_header = true;
    std::uint32_t ea_remaining = 0;
};

// How the restore options read a set: drive, base name, prompt word, raw
// test, /G; a raw disk of the older format is named.
setread::reader_settings reader_settings_for(const restore_options& options);

// The hooks through which the set reader drives the restore; context is the
// parser.
setread::reader_hooks restore_hooks(stream_parser& parser);

// Starts the set reader for a restore run and wires parser and reader.
void start_restore_reading(stream_parser& parser, setread::set_reader& reader, const restore_options& options,
                           std::uint8_t* block_buffer, std::uint8_t* record_buffer);

// One restore step: one block read from the set and taken apart.
inline setread::step_result restore_step(stream_parser& parser) { return setread::read_step(*parser.reader); }

// "%s:%s - %c" with the disk number last recognised, into the log.
void log_prompt_answer(const stream_parser& parser, const char* prompt, char key);

}  // namespace restore
