// Stream records and data blocks for the tests, byte for byte as the
// archive holds them: record and entry headers, EA parts, end records, and
// blocks made or damaged by hand. Every unit test that needs a record takes
// it here; whole sets go through the backup program's block assembler in
// stream_kit.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/format.h"

namespace stream_kit {

using bytes = std::vector<std::uint8_t>;

std::uint16_t crc_of(const bytes& b);
bytes concat(bytes a, const bytes& b);
// Little-endian fields appended to b.
void put16(bytes& b, std::uint16_t v);
void put32(bytes& b, std::uint32_t v);

// ---- records

// A stream record: the CRC of its payload, or `crc` where a test needs
// another (the end record carries the last entry's data CRC, a password
// record an arbitrary one).
bytes make_record(std::uint8_t type, const bytes& payload, bool entry_start);
bytes make_record(std::uint8_t type, const bytes& payload, bool entry_start, std::uint16_t crc);
// The record with another marker byte (OLD_VERSION_MARKER: the older format).
bytes with_marker(bytes record, std::uint8_t marker);

// The entry header of a header record.
struct entry_head {
    std::string name;
    std::uint32_t size = 0;
    std::uint16_t prev_data_crc = 0;
    std::uint16_t date = 0x5271;
    std::uint16_t time = 0x5200;
    std::uint16_t prev_ea_crc = 0;
};
// Entry header, the zero-terminated name, then `tail` (for files the EA
// part and the first data).
bytes entry_payload(const entry_head& head, const bytes& tail);
bytes header_record(std::uint8_t type, const entry_head& head, const bytes& tail);
// The EA part of a file without extended attributes.
bytes empty_ea_part();
// The EA part of an entry with these attributes (flags 0), in order.
struct attribute {
    std::string name;
    bytes value;
};
bytes ea_part(const std::vector<attribute>& attributes);
// The end record: `data_crc` of the last entry in its CRC field.
bytes end_record(std::uint16_t data_crc, const bytes& payload = {0, 0});

// ---- blocks

// A data block made by hand around `data`, its CRC sealed: for blocks the
// assembler never makes (one without an end record, say).
bytes make_block(const bytes& data, std::uint16_t first_record, bool last);
// Recomputes the block CRC after a change made on purpose.
void reseal(bytes& block);
// A block whose block_crc no longer matches.
void flip_block_crc(bytes& block);
// A block header whose data_length says more or less than the block holds.
void set_data_length(bytes& block, std::uint16_t length);

}  // namespace stream_kit
