/*
 * Works out the head part's length from the record's own length fields and copies it, checking it
 * against MAX_PAYLOAD and payload_length before any payload byte is copied.
 */
#include "compress/record_head.h"

#include <cstring>

#include "common/format.h"

int record_head_length(const std::uint8_t* record) {
    const int length = record::payload_length(record);
    if (length > MAX_PAYLOAD) return -1;
    if (!record::entry_start(record)) return 0;
    // The entry header must be complete before its name length is read.
    if (length < ENTRY_HEADER_SIZE) return -1;
    const int head = ENTRY_HEADER_SIZE + entry::name_length(record::payload(record));
    return head <= length ? head : -1;
}

int copy_record_head(const std::uint8_t* in, std::uint8_t* out) {
    std::memcpy(out, in, RECORD_HEADER_SIZE);
    const int head = record_head_length(in);
    if (head > 0) std::memcpy(record::payload(out), record::payload(in), static_cast<std::size_t>(head));
    return head;
}
