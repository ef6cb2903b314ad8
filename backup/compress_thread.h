// The compress thread: packs and compresses the content of each record when
// that pays, sets its type and record CRC, and passes it to the write thread.
#pragma once

#include <cstdint>

#include "os2/os2.h"

struct compress_state;  // compress/

namespace backup {

struct compress_thread_state {
    int data_mode = 0;             // MODE_COPY, MODE_PACK or MODE_COMPRESS
    std::uint8_t* spare = nullptr; // output buffer of packing and compressing
    compress_state* compressor = nullptr;
};

// Works one record (not the end record) and returns the element to send:
// the input itself or the former spare, which then holds the encoded record.
// The other of the two becomes the new spare. Sets record_type for stored
// data, the record CRC and the marker, and the compress note.
std::uint8_t* compress_step(compress_thread_state& state, std::uint8_t* input);

struct pipeline;
// Allocates the pipeline's compressor for the run.
void compress_thread(pipeline& p);

}  // namespace backup
