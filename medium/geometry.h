// Raw disks: the drive's geometry, read from its parameter block, and the
// logical tracks the blocks go to, one block a track.
//
// Logical tracks: 0 is cylinder 0, head 0 whole (the volume header sector
// first); t = 1 .. T-1 is cylinder t / H, head t mod H; T = H x K is
// cylinder 0, head 0 without its header sector, the short last track of a
// full disk.
#pragma once

#include <cstdint>

#include "os2/os2.h"

namespace medium {

struct drive_geometry {
    std::uint16_t bytes_per_sector = 0;   // S
    std::uint16_t sectors_per_track = 0;  // N
    std::uint16_t heads = 0;              // H
    std::uint16_t cylinders = 0;          // K
    std::uint32_t total_sectors = 0;
    std::uint32_t total_tracks = 0;       // T = H x K
};

// The geometry a parameter block (BPB_SIZE bytes) describes.
drive_geometry geometry_of_bpb(const BYTE* bpb);

// Bytes of a whole track: the block size of a raw disk.
std::uint32_t track_size(const drive_geometry& g);

// The track table's rule. A track layout's table has MAX_LAYOUT_SECTORS
// (256) entries, and a read or write entry names its sector in 16 bits: a
// track of up to 256 sectors can be read. A format entry names its sector
// in one byte, so only tracks of up to 255 sectors can be formatted, and
// the backup program, which may have to format any track it writes,
// refuses a geometry of 256 sectors or more ("Invalid bpb").
constexpr std::uint16_t MAX_FORMAT_SECTORS = 255;
bool fits_read_layout(const drive_geometry& g);
bool fits_format_layout(const drive_geometry& g);

// Size code of a sector size in a format table (128 -> 0 .. 1024 -> 3), -1
// for any other size.
int sector_size_code(std::uint16_t bytes_per_sector);

// Stream bytes a disk holds: every sector but the header sector, clamped to
// the signed 32-bit range.
std::int32_t raw_capacity(const drive_geometry& g);

// Bytes logical track n holds for stream data: a whole track, or one sector
// less for track T.
std::uint32_t logical_track_bytes(const drive_geometry& g, std::uint32_t n);

// The logical track of the block at stream position `at` (blocks fill whole
// tracks from track 1 on).
std::uint32_t track_of_position(const drive_geometry& g, std::uint32_t at);

// Fills a track layout (TRACK_LAYOUT_SIZE bytes) for logical track n with
// (sector, size) entries: head, cylinder, first table index and count as
// the track calls take them. Track T starts at the table's second entry.
void build_track_layout(const drive_geometry& g, std::uint32_t n, std::uint8_t* layout);

// Puts format entries (cylinder, head, sector, size code) for sectors 1 .. N
// into a layout built by build_track_layout.
void put_format_entries(const drive_geometry& g, std::uint8_t* layout, int size_code);

}  // namespace medium
