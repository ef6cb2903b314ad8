/*
 * Takes elements from the compress queue, shrinks stored data as the data mode allows, adds CRC
 * and marker, and passes them to the floppy queue. One element is held back as a spare to work
 * into; whichever buffer is not sent on becomes the next spare. The end record passes through
 * unchanged and ends the thread.
 */
#include "backup/compress_thread.h"

#include <utility>

#include "backup/options.h"
#include "backup/pipeline.h"
#include "backup/queue.h"
#include "common/crc.h"
#include "common/format.h"
#include "compress/lzw_encode.h"
#include "compress/pack.h"
#include "screen/screen.h"

namespace backup {

namespace {

const char* note_for(std::uint8_t type) {
    switch (type) {
        case REC_DIR:
        case REC_DIR_EA: return "Empty dir";
        case REC_EMPTY_FILE: return "Empty file";
        case REC_PACKED: return "Packing";
        case REC_COMPRESSED:
        case REC_PACKED_COMPRESSED: return "Compressing";
        default: return "Copying";
    }
}

}  // namespace

// The result may be the former spare instead of input, so the caller must go on with the returned
// pointer only.
std::uint8_t* compress_step(compress_thread_state& state, std::uint8_t* input) {
    if (record::entry_start(input))
        add_compress_line(entry::name(record::payload(input)));

    std::uint8_t* output = input;
    const std::uint8_t type_in = record::type(input);
    if (type_in == REC_STORED) {
        std::uint8_t* current = input;
        std::uint8_t* other = state.spare;
        std::uint8_t type = REC_STORED;
        if (state.data_mode == MODE_PACK || state.data_mode == MODE_COMPRESS) {
            if (pack_record(current, other)) {
                type = REC_PACKED;
                std::swap(current, other);
            }
        }
        // Works on the packed form if there is one. With input A and spare B, packing leaves the
        // data in B; compressing then writes to A, which is sent while B becomes the spare. If
        // compressing fails, B is sent as REC_PACKED and A is the spare.
        if (state.data_mode == MODE_COMPRESS && compress_record(*state.compressor, current, other)) {
            type = type == REC_PACKED ? REC_PACKED_COMPRESSED : REC_COMPRESSED;
            output = other;
            state.spare = current;
        } else {
            output = current;
            state.spare = other;
        }
        record::set_type(output, type);
    }
    set_compress_note(note_for(record::type(output)));
    const std::uint8_t* payload = record::payload(output);
    // Computed last, so it covers the payload in its final form, not the original file data.
    record::set_crc(output, crc_add(0, payload, record::payload_length(output)));
    record::set_marker(output, RECORD_MARKER);
    return output;
}

void compress_thread(pipeline& p) {
    compress_thread_state state;
    state.data_mode = p.options->data_mode;
    // Allocated once for the whole run, like the elements.
    p.compressor = create_compress_state();
    state.compressor = p.compressor.get();
    // The first element is kept without a look at its type, so a free one must be in the queue
    // ahead of the data.
    state.spare = queue_get(p.queues, QUEUE_COMPRESS);
    for (;;) {
        std::uint8_t* input = queue_get(p.queues, QUEUE_COMPRESS);
        if (record::type(input) == REC_END) {
            // The end record keeps the data CRC the walk side put into it.
            queue_put(p.queues, QUEUE_FLOPPY, input);
            return;
        }
        queue_put(p.queues, QUEUE_FLOPPY, compress_step(state, input));
    }
}

}  // namespace backup
