// The floppy-drive requests the backup, restore and lister programs make of
// a drive opened as a device: one call each, with the parameter packets the
// requests take.
#pragma once

#include <cstdint>

#include "os2/os2.h"

// A request whose parameter is one command byte of 0 and which returns one
// byte, put into *answer when given: DSK_LOCKDRIVE, DSK_UNLOCKDRIVE,
// DSK_REDETERMINEMEDIA, DSK_BLOCKREMOVABLE (answer 0: removable).
APIRET disk_command(HFILE drive, ULONG function, BYTE* answer = nullptr);

// The parameter block (BPB_SIZE bytes) the driver recommends for the drive.
APIRET get_recommended_bpb(HFILE drive, BYTE* bpb);

// Use bpb (BPB_SIZE bytes) for the medium in the drive.
APIRET set_medium_bpb(HFILE drive, const BYTE* bpb);

// Let the driver build the parameters from the medium again (undoes
// set_medium_bpb).
APIRET reset_medium_bpb(HFILE drive);

// Logical track n of a raw disk with `heads` heads and `total_tracks`
// tracks: 0 and total_tracks (the rest of track 0) lie on cylinder 0,
// head 0; track t in between on cylinder t / heads, head t mod heads.
struct track_place {
    std::uint16_t head = 0;
    std::uint16_t cylinder = 0;
};
track_place logical_track_place(std::uint32_t n, std::uint16_t heads, std::uint32_t total_tracks);

// The most sectors a track layout describes, and where its table of
// (sector, size) entries starts (after command, head, cylinder, first, count).
constexpr int MAX_LAYOUT_SECTORS = 256;
constexpr int LAYOUT_TABLE = 9;

// Fills a track layout (TRACK_LAYOUT_SIZE bytes) for the whole track at
// `place`: sectors 1 .. `sectors` (at most MAX_LAYOUT_SECTORS) in order,
// each of `bytes_per_sector`, all of them taken (first 0, count sectors).
void whole_track_layout(BYTE* layout, track_place place, std::uint16_t sectors, std::uint16_t bytes_per_sector);

// A track request (DSK_READTRACK, DSK_WRITETRACK, DSK_FORMATVERIFY) with a
// layout of TRACK_LAYOUT_SIZE bytes and a data buffer of data_size bytes.
APIRET track_request(HFILE drive, ULONG function, BYTE* layout, BYTE* data, ULONG data_size);
