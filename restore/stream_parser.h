// Taking the archive stream apart: one data block per step, cut into stream
// records that are joined across block and disk ends, tested (header, record
// CRC, password), expanded and handed to the entry sink; resynchronisation
// on the next record that starts in a block after damage or a skip.
#pragma once

#include <cstdint>

#include "compress/decode_record.h"
#include "restore/disk_reader.h"
#include "restore/entry_sink.h"
#include "restore/run_results.h"
#include "restore/ui.h"

enum class step_result {
    more,      // go on with the next block
    stop,      // a prompt ended the step (internal to the parser)
    finished,  // the end record or the end of the set was reached
    stopped,   // abort or fatal error recorded in run_results
};

struct stream_parser {
    const restore_ui* ui = nullptr;
    run_results* results = nullptr;
    disk_reader* reader = nullptr;           // for Next floppy and the disk number in log lines
    const std::uint8_t* password = nullptr;  // scrambled, zero-terminated
    entry_sink sink;
    decoder_state* decoder = nullptr;        // LZW dictionary and decode buffer
    std::uint8_t* record_buffer = nullptr;   // RECORD_BUFFER_SIZE bytes

    bool resync_pending = false;
    bool end_record_seen = false;  // the set ended with its end record
    bool await_file_header = true;
    std::uint32_t record_missing = 0;
    bool header_split = false;
    std::uint32_t record_fill = 0;
    std::uint32_t ea_remaining = 0;
};

// One restore step: fetch a block from the disk reader and parse it.
step_result restore_step(stream_parser& parser);

// Parses one tested data block (block header and data_length bytes).
step_result parse_block(stream_parser& parser, const std::uint8_t* block);

// True when the record header is good: a known type, payload_length at most
// MAX_PAYLOAD and the record marker.
bool record_header_good(const std::uint8_t* header);
