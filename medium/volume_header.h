// The volume header of a raw disk, sector 1 of cylinder 0, head 0: marker,
// set stamp, archive file name (base, dot, digits; zero-terminated), stream
// bytes on the disk and block size; the other bytes of the sector are zero.
// Built by the backup program when a disk is started and closed, parsed by
// it on /A and by every reader; only here are its bytes touched.
#pragma once

#include <cstdint>

#include "common/format.h"

namespace medium {

struct volume_header {
    std::uint16_t marker = VOLUME_MARKER;
    set_stamp stamp;
    char name[volume::NAME_SIZE + 1] = {};  // "ZARNPACK.001"; always zero-terminated here
    std::uint32_t stream_bytes = 0;
    std::uint16_t block_size = 0;
};

// Puts a file name into the header, cut so that its zero stays in the field.
void set_volume_name(volume_header& header, const char* file_name);

// The sector (bytes_per_sector bytes) holding the header.
void build_volume_header(std::uint8_t* sector, std::uint16_t bytes_per_sector, const volume_header& header);

volume_header parse_volume_header(const std::uint8_t* sector);

// True when the name is archive_base (eight characters) and a dot.
bool names_base(const volume_header& header, const char* archive_base);

// True when the name has three digits after base and dot, then its end;
// disk_digits then points at them.
bool names_disk(const volume_header& header);
inline const char* disk_digits(const volume_header& header) { return header.name + 9; }

}  // namespace medium
