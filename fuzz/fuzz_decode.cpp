// Fuzz target for the record decoder. The input is a run of stream records
// as they stand in an archive stream (6-byte record header, then the
// payload), decoded one after another with one decoder state, so that
// records may continue the dictionary of the one before. A record cut
// short by the end of the input is padded with zero bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/format.h"
#include "compress/decode_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static decoder_state* const state = create_decoder_state().release();
    static std::uint8_t buffer[RECORD_BUFFER_SIZE];

    // Every input starts from the same dictionary, so runs are repeatable.
    reset_lzw_decoder(state->lzw);
    while (size >= RECORD_HEADER_SIZE) {
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, data, RECORD_HEADER_SIZE);
        data += RECORD_HEADER_SIZE;
        size -= RECORD_HEADER_SIZE;
        std::size_t length = record::payload_length(buffer);
        if (length > RECORD_BUFFER_SIZE - RECORD_HEADER_SIZE) length = RECORD_BUFFER_SIZE - RECORD_HEADER_SIZE;
        if (length > size) length = size;
        std::memcpy(buffer + RECORD_HEADER_SIZE, data, length);
        data += length;
        size -= length;

        const std::uint8_t* plain = decode_record(*state, buffer);
        if (plain != nullptr) {
            // A decoded record always fits its buffer and is plain.
            if (record::payload_length(plain) > MAX_PAYLOAD) __builtin_trap();
            if (plain != buffer && record::type(plain) != REC_STORED) __builtin_trap();
        }
    }
    return 0;
}
