// Expansion of a packed record's content back into its plain bytes.
#pragma once

#include <cstdint>

// Writes the head part and the unpacked content of element `in` into
// element `out` and sets out's payload_length. Fails (false) on a damaged
// record: content that ends inside a token, decoded payload beyond
// MAX_PAYLOAD, a head part that does not fit in the payload.
bool unpack_record(const std::uint8_t* in, std::uint8_t* out);
