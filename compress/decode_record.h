// Turning any stream record into its plain form for the restore side.
#pragma once

#include <cstdint>
#include <memory>

#include "common/format.h"
#include "compress/lzw_decode.h"

// Everything the decoder keeps between records: the LZW dictionary and the
// output buffer. Allocated once at start.
struct decoder_state {
    lzw_decoder lzw;
    alignas(8) std::uint8_t decode_buffer[ELEMENT_SIZE];
};

std::unique_ptr<decoder_state> create_decoder_state();

// Returns the plain form of `record` (an 8192-byte record buffer), or
// nullptr when it cannot be decoded:
// - 'd', '2', '3', '4': `record` itself, unchanged;
// - 'n', 'x': state.decode_buffer, valid until the next call;
// - 'y': `record`, now holding the plain record (decode_buffer is used on
//   the way);
// - any other type, a payload_length above MAX_PAYLOAD, or damaged
//   content: nullptr.
// A decoded record keeps the input's record header except payload_length
// (the plain length) and record_type ('d'); record_crc still holds the CRC
// of the stored form.
std::uint8_t* decode_record(decoder_state& state, std::uint8_t* record);
