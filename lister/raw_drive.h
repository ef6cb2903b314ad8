// The floppy drive as a device (category-8 I/O controls): open, lock, fix
// the geometry from the drive's recommended parameters, read logical tracks.
#pragma once

#include <cstdint>

#include "os2/os2.h"

struct raw_geometry {
    std::uint16_t bytes_per_sector = 0;
    std::uint16_t sectors_per_track = 0;
    std::uint16_t heads = 0;
    std::uint16_t cylinders = 0;
    std::uint32_t total_tracks = 0;  // heads x cylinders
    std::uint32_t track_size = 0;    // bytes per sector x sectors per track
};

enum class geometry_result {
    usable,       // set for the medium; tracks can be read
    not_raw,      // the drive reports no usable geometry: no raw disk here
    cannot_read,  // "Can't read BPB"
    cannot_set,   // "Can't set BPB"
};

// Opens the drive ("A:") for reading and writing, others may read; then locks
// it. On failure nothing stays open and the result is false.
bool open_and_lock_drive(const char* drive_name, HFILE* drive);

// Gets the drive's recommended parameters and sets them for the medium.
geometry_result fix_drive_geometry(HFILE drive, raw_geometry& geometry);

// Reads logical track `track` into buffer (32768 bytes). Track 0 is the whole
// of cylinder 0, head 0; tracks 1 .. T-1 run cylinder by cylinder, head by
// head; track T is cylinder 0, head 0 without its first sector. *bytes is
// what the track holds. False when the read fails or the track does not exist.
bool read_logical_track(HFILE drive, const raw_geometry& geometry, std::uint32_t track,
                        std::uint8_t* buffer, std::uint32_t* bytes);

// After a failed raw test: the driver builds its parameters from the medium
// again and determines the medium anew; then unlock and close.
void undo_raw_test(HFILE drive);

// Unlock and close a drive that holds a raw disk.
void release_drive(HFILE drive);
