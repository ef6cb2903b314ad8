// Where the stream parser hands an entry's records: the header record, the
// bytes of the EA part, the file data, and the close of the entry. The
// restore program passes its file restore; tests and the fuzz target pass
// recorders. Each of begin_file, take_ea_bytes and write_file_data returns 1
// when the rest of the entry's records are to be dropped, else 0.
#pragma once

#include <cstdint>

namespace restore {

struct entry_sink {
    void* context = nullptr;
    // The expanded header record (record header and payload). Sets
    // ea_remaining to the length of the EA part still to come.
    int (*begin_file)(void* context, const std::uint8_t* record, std::uint32_t& ea_remaining) = nullptr;
    int (*take_ea_bytes)(void* context, const std::uint8_t* bytes, std::uint32_t count,
                         std::uint32_t& ea_remaining) = nullptr;
    int (*write_file_data)(void* context, const std::uint8_t* bytes, std::uint32_t count) = nullptr;
    void (*end_file)(void* context, std::uint16_t expected_crc) = nullptr;
    // Stream data were given up (a skipped block, the rest of a disk, disks
    // passed over by a restart): the open entry may be cut short, and
    // entries may be lost before the next one. May be left empty.
    void (*data_lost)(void* context) = nullptr;
};

}  // namespace restore
