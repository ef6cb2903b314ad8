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

// A track request (DSK_READTRACK, DSK_WRITETRACK, DSK_FORMATVERIFY) with a
// layout of TRACK_LAYOUT_SIZE bytes and a data buffer of data_size bytes.
APIRET track_request(HFILE drive, ULONG function, BYTE* layout, BYTE* data, ULONG data_size);
