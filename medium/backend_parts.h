// What the medium's own files share: the hooks called on the program's
// behalf, and the parts of each mode the other files use. Not for the
// programs, which use medium.h alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "medium/medium.h"

namespace medium {

void step(const medium& m, const char* text, unsigned number);
void note(const medium& m, const char* text);
// The fatal hook; returns its code (ERROR_GEN_FAILURE for 0) for the
// operation to fail with when the hook returns.
APIRET fatal(const medium& m, const char* text, APIRET rc);
const step_numbers& steps_of(const medium& m);

// File mode (archive_file.cpp, drive_files.cpp).
enum class file_access {
    read,    // a reader's: read only, others may read too
    append,  // /A: read and write, others may only read
};
APIRET open_archive_file(medium& m, const char* name, file_access access);
// Free bytes from allocation counts, clamped to the signed 32-bit range: a
// drive with more than 2 GB free is not mistaken for an error.
std::int32_t free_bytes(ULONG units_available, ULONG sectors_per_unit, ULONG bytes_per_sector);
// Initial size of a new archive file for a disk with free_space bytes free.
std::uint32_t initial_archive_size(std::int32_t free_space);
// The drive's free space after a probe file was made and deleted on it.
APIRET probe_free_space(const medium& m, std::int32_t& room);
bool may_clear_files(medium& m, bool first_check);
void clear_files(medium& m);

// Raw mode (raw_drive.cpp, raw_test.cpp).
std::uint32_t read_track(medium& m, std::uint32_t n, std::uint8_t* buffer);
// Reads track 0 into the scratch buffer and parses its volume header; false
// when the track cannot be read.
bool read_volume_header(medium& m, volume_header& header);
enum class raw_test_result {
    raw,      // the drive is open and locked, its geometry set: track 0 may be read
    not_raw,  // no raw disk here (the drive may still be open: leave_raw_test)
    fatal,    // the drive's parameters cannot be read or set (reported)
};
raw_test_result test_raw_drive(medium& m);
void leave_raw_test(medium& m, bool redetermine);
// recognise.cpp: what a volume header says (base: nullptr for any name).
void take_volume_header(const volume_header& header, const char* base, disk_found& found);
void take_archive_file(const archive_search& search, disk_found& found);

}  // namespace medium
