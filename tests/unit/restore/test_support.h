// Helpers of the restore unit tests: a screen table that records what is
// shown and answers prompts from a script, and a writer of stream records
// and data blocks with correct CRCs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/crc.h"
#include "common/format.h"
#include "restore/ui.h"

namespace restore_test {

using bytes = std::vector<std::uint8_t>;

// What the restore modules showed, logged and asked.
struct screen_record {
    std::deque<char> answers;  // scripted answers, in order
    // A run that keeps prompting past this many prompts is caught as an
    // endless prompt loop (the prompt throws).
    std::size_t prompt_limit = 1000;
    std::vector<std::string> prompts;
    std::vector<std::string> log;
    std::vector<std::string> name_lines;
    std::vector<std::string> name_notes;
    std::vector<std::string> disk_notes;
    std::uint32_t block_errors_shown = 0;
    std::uint32_t files_shown = 0;
    std::vector<unsigned> traces;  // trace numbers, in the order shown
};

// Installs r as the target of recording_ui() for the lifetime of the guard.
struct screen_guard {
    explicit screen_guard(screen_record& r);
    ~screen_guard();
};
const restore::restore_ui& recording_ui();

inline void put16(bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

// A record with the CRC of its payload (or the given CRC).
bytes make_record(std::uint8_t type, const bytes& payload, bool entry_start, int crc = -1,
                  std::uint8_t marker = RECORD_MARKER);

// Entry header, name and (for file types) the EA part and data, as one
// header-record payload.
bytes entry_payload(const std::string& name, std::uint32_t size, std::uint16_t prev_data_crc,
                    const bytes& ea_part_and_data, std::uint16_t date = 0x5271, std::uint16_t time = 0x5200);

inline bytes empty_ea_part() { return bytes{4, 0, 0, 0}; }

// Cuts the stream made of the records into blocks; sizes are the data
// lengths of the blocks (the last size repeats). The block holding the
// stream's last byte gets LAST_BLOCK.
std::vector<bytes> cut_blocks(const std::vector<bytes>& records, const std::vector<std::uint32_t>& sizes);

inline std::uint16_t crc_of(const bytes& b) { return crc_add(0, b.data(), static_cast<std::int32_t>(b.size())); }

}  // namespace restore_test
