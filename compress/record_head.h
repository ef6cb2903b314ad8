// The head part of a stream record: for a record that starts an entry, the
// entry header and the path name. It is never packed or compressed, so the
// catalog writer and the lister can read it without decoding.
#pragma once

#include <cstdint>

// Length of the head part of `record` (an element: record header and
// payload): 16 + name_length for an ENTRY_START record, 0 otherwise.
// Returns -1 when the head part does not fit in the payload (a damaged
// record, or a payload_length above MAX_PAYLOAD).
int record_head_length(const std::uint8_t* record);

// Copies the 6-byte record header and the head part from `in` to `out`
// unchanged and returns the head part's length; -1 (and only the record
// header copied) when the head part does not fit in the payload.
int copy_record_head(const std::uint8_t* in, std::uint8_t* out);
