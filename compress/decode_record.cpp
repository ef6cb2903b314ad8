/*
 * Brings one stream record into plain form, choosing the steps by its type byte. The LZW
 * dictionary in the state carries over between records, so compressed records must be decoded in
 * stream order.
 */
#include "compress/decode_record.h"

#include "compress/unpack.h"

std::unique_ptr<decoder_state> create_decoder_state() {
    auto state = std::make_unique<decoder_state>();
    // A record that starts a new dictionary does not rewrite entries 0 to 255, so they must be set
    // here.
    reset_lzw_decoder(state->lzw);
    return state;
}

std::uint8_t* decode_record(decoder_state& state, std::uint8_t* record) {
    if (record::payload_length(record) > MAX_PAYLOAD) return nullptr;
    std::uint8_t* const buffer = state.decode_buffer;
    std::uint8_t* plain;
    switch (record::type(record)) {
        case REC_STORED:
        case REC_DIR:
        case REC_EMPTY_FILE:
        case REC_DIR_EA:
            return record;
        case REC_PACKED:
            if (!unpack_record(record, buffer)) return nullptr;
            plain = buffer;
            break;
        case REC_COMPRESSED:
            if (!decompress_record(state.lzw, record, buffer)) return nullptr;
            plain = buffer;
            break;
        case REC_PACKED_COMPRESSED:
            // Unpacking may overwrite the record because decompression has already moved its
            // content to the buffer.
            if (!decompress_record(state.lzw, record, buffer) || !unpack_record(buffer, record)) return nullptr;
            plain = record;
            break;
        default:
            return nullptr;
    }
    record::set_type(plain, REC_STORED);
    return plain;
}
