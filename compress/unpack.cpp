/*
 * Expands packed content in one pass: the head part is copied as it stands, stretches without the
 * marker are copied whole, and marker tokens become single markers or runs. Content writes are
 * checked first against the room left up to MAX_PAYLOAD, and out keeps the input's payload_length
 * until all input is consumed.
 */
#include "compress/unpack.h"

#include <cstring>

#include "common/format.h"
#include "compress/record_head.h"
#include "compress/rle.h"

bool unpack_record(const std::uint8_t* in, std::uint8_t* out) {
    const int length = record::payload_length(in);
    const int head = copy_record_head(in, out);
    if (head < 0) return false;

    const std::uint8_t* read = record::payload(in) + head;
    const std::uint8_t* const end = record::payload(in) + length;
    std::uint8_t* const start = record::payload(out);
    std::uint8_t* write = start + head;
    std::uint8_t* const limit = start + MAX_PAYLOAD;
    // Until a plain byte sets it, a count of 2 or more repeats the marker.
    std::uint8_t previous = RLE_MARKER;

    while (read < end) {
        // Plain bytes are the common case: copy a stretch of them at once.
        const std::uint8_t* plain = read;
        while (plain < end && *plain != RLE_MARKER) ++plain;
        if (plain > read) {
            const auto count = static_cast<std::size_t>(plain - read);
            if (count > static_cast<std::size_t>(limit - write)) return false;
            std::memcpy(write, read, count);
            write += count;
            previous = plain[-1];
            read = plain;
            if (read == end) break;
        }
        ++read;  // the marker
        if (read == end) return false;
        const std::uint8_t count = *read++;
        std::size_t repeats;
        std::uint8_t byte;
        if (count == 0) {
            if (write == limit) return false;
            *write++ = RLE_MARKER;  // a single marker byte; previous stays
            continue;
        } else if (count == 1) {
            if (read == end) return false;
            // The stored number leaves out the first marker: 90 01 04 gives five 0x90 bytes.
            repeats = std::size_t{1} + *read++;
            byte = RLE_MARKER;
            previous = RLE_MARKER;
        } else {
            // The run's first byte is already written, so 41 90 03 becomes four 0x41 bytes.
            repeats = count;
            byte = previous;
        }
        if (repeats > static_cast<std::size_t>(limit - write)) return false;
        std::memset(write, byte, repeats);
        write += repeats;
    }
    record::set_payload_length(out, static_cast<std::uint16_t>(write - start));
    return true;
}
