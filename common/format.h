// The archive stream as it stands on a backup disk: data blocks, stream
// records, entry headers, the volume header of a raw disk, and their
// constants. All fields are little-endian and are read and written through
// the accessors below, field by field.
#pragma once

#include <cstdint>

#include "os2/byte_fields.h"

// ---- sizes
constexpr int BLOCK_HEADER_SIZE = 6;
constexpr int RECORD_HEADER_SIZE = 6;
constexpr int ENTRY_HEADER_SIZE = 16;
constexpr int ELEMENT_SIZE = 8192;       // a whole record: header and payload
constexpr int RECORD_BUFFER_SIZE = 8192;
constexpr int MAX_PAYLOAD = 8186;
constexpr int FILE_BLOCK_SIZE = 32768;   // file-mode block size
constexpr int MIN_TAIL_BLOCK = 512;      // smallest short last block of a disk

// ---- markers and masks
constexpr std::uint8_t RECORD_MARKER = 0xA7;
constexpr std::uint8_t OLD_VERSION_MARKER = 0x55;
constexpr std::uint16_t ENTRY_MARKER = 0x00A7;
constexpr std::uint16_t VOLUME_MARKER = 0x00A7;
constexpr std::uint16_t OLD_VOLUME_MARKER = 0x0055;
constexpr std::uint16_t LENGTH_MASK = 0x7FFF;
constexpr std::uint16_t ENTRY_START = 0x8000;
constexpr std::uint16_t LAST_BLOCK = 0x8000;

// ---- record types
constexpr std::uint8_t REC_END = 0x00;
constexpr std::uint8_t REC_APPENDED = 0x01;
constexpr std::uint8_t REC_PASSWORD = 0x02;
constexpr std::uint8_t REC_DIR = '2';
constexpr std::uint8_t REC_EMPTY_FILE = '3';
constexpr std::uint8_t REC_DIR_EA = '4';
constexpr std::uint8_t REC_STORED = 'd';
constexpr std::uint8_t REC_PACKED = 'n';
constexpr std::uint8_t REC_COMPRESSED = 'x';
constexpr std::uint8_t REC_PACKED_COMPRESSED = 'y';

constexpr const char* ARCHIVE_BASE = "ZARNPACK";

// ---- data block header (at the start of a block)
namespace block {
inline std::uint16_t crc(const std::uint8_t* b) { return get_u16(b + 0); }
inline std::uint16_t data_length(const std::uint8_t* b) { return get_u16(b + 2); }
inline std::uint16_t first_record(const std::uint8_t* b) { return get_u16(b + 4) & LENGTH_MASK; }
inline bool last_block(const std::uint8_t* b) { return (get_u16(b + 4) & LAST_BLOCK) != 0; }
inline void set_crc(std::uint8_t* b, std::uint16_t v) { put_u16(b + 0, v); }
inline void set_data_length(std::uint8_t* b, std::uint16_t v) { put_u16(b + 2, v); }
inline void set_first_record(std::uint8_t* b, std::uint16_t offset, bool last) {
    put_u16(b + 4, static_cast<std::uint16_t>((offset & LENGTH_MASK) | (last ? LAST_BLOCK : 0)));
}
// Where a reader that resynchronises enters the block: the offset into the
// block's data of the first record that begins in it, or -1 when none does
// (first_record 0, or an offset inside the block header or past the data).
// Every reader keeps one rule after a skip or an error: it drops the record
// it was joining, enters the first block that has a record start there, and
// reads that record like any other, joined across blocks and disks and
// checked by its CRC.
inline int resync_offset(const std::uint8_t* b) {
    const int first = first_record(b);
    if (first < BLOCK_HEADER_SIZE || first - BLOCK_HEADER_SIZE >= data_length(b)) return -1;
    return first - BLOCK_HEADER_SIZE;
}
}  // namespace block

// ---- stream record header (at the start of a record / queue element)
namespace record {
inline std::uint16_t crc(const std::uint8_t* r) { return get_u16(r + 0); }
inline std::uint16_t payload_length(const std::uint8_t* r) { return get_u16(r + 2) & LENGTH_MASK; }
inline bool entry_start(const std::uint8_t* r) { return (get_u16(r + 2) & ENTRY_START) != 0; }
inline std::uint8_t marker(const std::uint8_t* r) { return r[4]; }
inline std::uint8_t type(const std::uint8_t* r) { return r[5]; }
inline std::uint8_t* payload(std::uint8_t* r) { return r + RECORD_HEADER_SIZE; }
inline const std::uint8_t* payload(const std::uint8_t* r) { return r + RECORD_HEADER_SIZE; }
inline void set_crc(std::uint8_t* r, std::uint16_t v) { put_u16(r + 0, v); }
inline void set_length(std::uint8_t* r, std::uint16_t length, bool entry_start) {
    put_u16(r + 2, static_cast<std::uint16_t>((length & LENGTH_MASK) | (entry_start ? ENTRY_START : 0)));
}
// Keeps ENTRY_START as it is.
inline void set_payload_length(std::uint8_t* r, std::uint16_t length) {
    set_length(r, length, entry_start(r));
}
inline void set_marker(std::uint8_t* r, std::uint8_t v) { r[4] = v; }
inline void set_type(std::uint8_t* r, std::uint8_t v) { r[5] = v; }
// One of the record types a stream may hold; any other type byte makes the
// record header invalid.
inline bool known_type(std::uint8_t t) {
    switch (t) {
    case REC_END: case REC_APPENDED: case REC_PASSWORD:
    case REC_DIR: case REC_EMPTY_FILE: case REC_DIR_EA:
    case REC_STORED: case REC_PACKED: case REC_COMPRESSED: case REC_PACKED_COMPRESSED:
        return true;
    default:
        return false;
    }
}
// A header record starts an entry: ENTRY_START with a type of '2' or above.
inline bool is_header(const std::uint8_t* r) { return entry_start(r) && type(r) >= REC_DIR; }
}  // namespace record

// ---- entry header (at the start of a header record's payload)
namespace entry {
inline std::uint32_t size(const std::uint8_t* e) { return get_u32(e + 0); }
inline std::uint16_t date(const std::uint8_t* e) { return get_u16(e + 4); }
inline std::uint16_t time(const std::uint8_t* e) { return get_u16(e + 6); }
inline std::uint16_t prev_data_crc(const std::uint8_t* e) { return get_u16(e + 8); }
inline std::uint16_t name_length(const std::uint8_t* e) { return get_u16(e + 10); }
inline std::uint16_t prev_ea_crc(const std::uint8_t* e) { return get_u16(e + 12); }
inline std::uint16_t marker(const std::uint8_t* e) { return get_u16(e + 14); }
inline const char* name(const std::uint8_t* e) { return reinterpret_cast<const char*>(e + ENTRY_HEADER_SIZE); }
inline void set_size(std::uint8_t* e, std::uint32_t v) { put_u32(e + 0, v); }
inline void set_date(std::uint8_t* e, std::uint16_t v) { put_u16(e + 4, v); }
inline void set_time(std::uint8_t* e, std::uint16_t v) { put_u16(e + 6, v); }
inline void set_prev_data_crc(std::uint8_t* e, std::uint16_t v) { put_u16(e + 8, v); }
inline void set_name_length(std::uint8_t* e, std::uint16_t v) { put_u16(e + 10, v); }
inline void set_prev_ea_crc(std::uint8_t* e, std::uint16_t v) { put_u16(e + 12, v); }
inline void set_marker(std::uint8_t* e, std::uint16_t v) { put_u16(e + 14, v); }
}  // namespace entry

// ---- raw-disk volume header (sector 1 of cylinder 0, head 0)
namespace volume {
constexpr int NAME_OFFSET = 6;
constexpr int NAME_SIZE = 13;
inline std::uint16_t marker(const std::uint8_t* v) { return get_u16(v + 0); }
inline std::uint16_t stamp_date(const std::uint8_t* v) { return get_u16(v + 2); }
inline std::uint16_t stamp_time(const std::uint8_t* v) { return get_u16(v + 4); }
inline const char* name(const std::uint8_t* v) { return reinterpret_cast<const char*>(v + NAME_OFFSET); }
inline std::uint32_t stream_bytes(const std::uint8_t* v) { return get_u32(v + 20); }
inline std::uint16_t block_size(const std::uint8_t* v) { return get_u16(v + 24); }
inline void set_marker(std::uint8_t* v, std::uint16_t x) { put_u16(v + 0, x); }
inline void put_stamp(std::uint8_t* v, std::uint16_t date, std::uint16_t time) {
    put_u16(v + 2, date);
    put_u16(v + 4, time);
}
inline void set_stream_bytes(std::uint8_t* v, std::uint32_t x) { put_u32(v + 20, x); }
inline void set_block_size(std::uint8_t* v, std::uint16_t x) { put_u16(v + 24, x); }
}  // namespace volume

// The set stamp: the packed date and time (FDATE, FTIME) the set's first
// disk was started at, which every disk of the set carries.
struct set_stamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    friend bool operator==(const set_stamp&, const set_stamp&) = default;
};
