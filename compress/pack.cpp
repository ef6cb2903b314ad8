#include "compress/pack.h"

#include <bit>
#include <cstring>

#include "common/format.h"
#include "compress/record_head.h"
#include "compress/rle.h"

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101u;
constexpr std::uint64_t HIGHS = 0x8080808080808080u;

// High bit set in each byte of v that is zero; the lowest one is exact.
inline std::uint64_t zero_bytes(std::uint64_t v) { return (v - ONES) & ~v & HIGHS; }

inline std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];  // one load on little-endian hosts
    return v;
}

// Bytes that are written as they are: neither the marker nor the start of
// a run (followed by the same byte). Returns how many of the 8 bytes at p
// are such literals; needs 9 readable bytes.
inline int literal_bytes(const std::uint8_t* p) {
    const std::uint64_t here = load_word(p);
    const std::uint64_t stops = zero_bytes(here ^ load_word(p + 1)) | zero_bytes(here ^ (ONES * RLE_MARKER));
    return stops == 0 ? 8 : std::countr_zero(stops) / 8;
}

}  // namespace

bool pack_record(const std::uint8_t* in, std::uint8_t* out) {
    const int length = record::payload_length(in);
    const int head = copy_record_head(in, out);
    // A record with no content cannot become shorter: it never pays.
    if (head < 0 || head >= length) return false;

    const std::uint8_t* read = record::payload(in) + head;
    const std::uint8_t* const end = record::payload(in) + length;
    std::uint8_t* const start = record::payload(out);
    std::uint8_t* write = start + head;
    // Reaching this position means the result is not 4 bytes shorter. Each
    // token is at most 3 bytes, so the output stays within the element.
    std::uint8_t* const limit = start + (length - 3);

    std::uint8_t* const write_end = start + MAX_PAYLOAD;
    while (read < end) {
        // Copy stretches of plain bytes eight at a time.
        while (end - read >= 9 && write_end - write >= 8) {
            const int plain = literal_bytes(read);
            std::memcpy(write, read, 8);  // bytes past `plain` are overwritten next
            read += plain;
            write += plain;
            if (plain < 8) break;
        }
        if (write >= limit) return false;
        if (read == end) break;

        const std::uint8_t c = *read++;
        *write++ = c;
        const std::uint8_t* run_end = end - read > MAX_RUN - 1 ? read + (MAX_RUN - 1) : end;
        const std::uint8_t* scan = read;
        while (scan < run_end && *scan == c) ++scan;
        const int repeats = static_cast<int>(scan - read);
        read = scan;

        if (c == RLE_MARKER) {
            if (repeats == 0) {
                *write++ = 0x00;
            } else {
                *write++ = 0x01;
                *write++ = static_cast<std::uint8_t>(repeats);
            }
        } else if (repeats == 1) {
            *write++ = c;
        } else if (repeats >= 2) {
            *write++ = RLE_MARKER;
            *write++ = static_cast<std::uint8_t>(repeats);
        }
        if (write >= limit) return false;
    }
    record::set_payload_length(out, static_cast<std::uint16_t>(write - start));
    return true;
}
