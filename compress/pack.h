// Byte-run packing of a record's content (everything after the head part).
#pragma once

#include <cstdint>

// Writes the head part and the packed content of element `in` into element
// `out` and sets out's payload_length. Returns true when the packed record
// pays: at least 4 bytes shorter than the input and not empty of content.
// `in` is not changed; on false the contents of `out` are of no meaning.
bool pack_record(const std::uint8_t* in, std::uint8_t* out);
