// Raw backup disks (/R): the data blocks go straight onto the floppy's
// tracks, one block a logical track, and sector 1 of cylinder 0, head 0
// holds the volume header. The drive is opened as a device, locked while a
// disk is in use, and read and written in the drive's own geometry; a disk
// whose tracks cannot be written is formatted track by track while it is
// written ("Formatting while copying").
//
// Logical tracks: 0 is cylinder 0, head 0 whole (the header sector first);
// t = 1 .. T-1 is cylinder t / H, head t mod H; T = H x K is cylinder 0,
// head 0 without its header sector, the short last track of a full disk.
#pragma once

#include <cstdint>

#include "os2/os2.h"

struct block_state;
struct disk_port;
struct disk_state;

// The drive's geometry, read once from its recommended parameter block.
struct raw_geometry {
    std::uint16_t bytes_per_sector = 0;   // S
    std::uint16_t sectors_per_track = 0;  // N
    std::uint16_t heads = 0;              // H
    std::uint16_t cylinders = 0;          // K
    std::uint32_t total_sectors = 0;
    std::uint32_t total_tracks = 0;       // T = H x K
};

struct raw_drive {
    HFILE handle = 0;  // 0: closed; locked while open
    BYTE bpb[BPB_SIZE] = {};
    raw_geometry geometry;
    std::int32_t capacity = 0;        // stream bytes a disk holds
    std::uint32_t next_track = 1;     // logical track of the next block
    bool header_pending = false;      // write the volume header when the disk is closed
    // 0: tracks are only written; 1: each track is formatted before it is
    // written; -1: the header was just built, only its sector is written.
    int format_state = 0;
};

// ---- pure layout helpers

// Size code of a sector size in a format table (128 -> 0 .. 1024 -> 3), -1
// for any other size.
int sector_size_code(std::uint16_t bytes_per_sector);

// Stream bytes a disk holds: every sector but the header sector, clamped to
// the signed 32-bit range.
std::int32_t raw_capacity(const raw_geometry& g);

// Bytes logical track n holds for stream data: a whole track, or one sector
// less for track T.
std::uint32_t logical_track_bytes(const raw_geometry& g, std::uint32_t n);

// Fills a track layout (TRACK_LAYOUT_SIZE bytes) for logical track n with
// (sector, size) entries: head, cylinder, first table index and count as
// the track calls take them. Track T starts at the table's second entry.
void build_track_layout(const raw_geometry& g, std::uint32_t n, std::uint8_t* layout);

// Puts format entries (cylinder, head, sector, size code) for sectors 1 .. N
// into a layout built by build_track_layout.
void put_format_entries(const raw_geometry& g, std::uint8_t* layout, int size_code);

// The volume header sector: marker, set stamp, archive file name (base, dot,
// digits; zero-terminated), stream bytes on the disk and block size. The
// other bytes of the sector are zero.
void build_volume_header(std::uint8_t* sector, std::uint16_t bytes_per_sector, std::uint16_t stamp_date,
                         std::uint16_t stamp_time, const char* file_name, std::uint32_t stream_bytes,
                         std::uint16_t block_size);

// ---- the drive

// Opens and locks the drive; on disk 1 checks that the medium is removable
// and fixes the geometry. Returns the stream capacity of a disk or a negated
// return code.
std::int32_t raw_open_drive(disk_state& disk, block_state& blocks);
void set_drive_geometry(disk_state& disk);
// What the disk in the drive holds (a disk_identity).
int raw_identify_disk(disk_state& disk, block_state& blocks, bool allow_delete);
// 0, or -1 when track 0 could not be formatted.
int raw_start_disk(disk_state& disk, block_state& blocks);
// Writes block_buffer to the next logical track (with /V read back and
// compared); on a failure asks for a new disk through the port and writes
// the block there. Returns the bytes written, or 0 as file_write_block does
// for a short block that is to grow on the new disk.
std::uint32_t raw_write_block(disk_state& disk, block_state& blocks, disk_port& port);
// Writes the volume header if pending, unlocks and closes the drive.
void raw_close_disk(disk_state& disk, block_state& blocks);
void raw_build_volume_header(disk_state& disk, block_state& blocks);
// 0 or -1 (noted on the disk row).
int raw_write_track(disk_state& disk, block_state& blocks, std::uint32_t n);
// 0 or -1. For track T the data are moved down over the header sector.
int raw_read_track(disk_state& disk, std::uint32_t n, std::uint8_t* buffer);
