#include "compress/pack.h"

#include "common/format.h"
#include "compress/record_head.h"
#include "compress/rle.h"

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

    while (read < end) {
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
