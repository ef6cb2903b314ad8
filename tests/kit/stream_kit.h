// Backup sets for the tests, made the way zarnsav makes them: the records a
// test names go through the backup program's own block assembler (block
// sizes, first_record, LAST_BLOCK, block CRC, password records, disk
// changes, the append of a later run), and what comes out can then be
// damaged on purpose. The restore, lister, set reader and backup unit tests
// and the stream fuzz seeds build their sets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/format.h"
#include "tests/kit/record_kit.h"

namespace stream_kit {

// ---- sets, through the block assembler

struct layout {
    // Stream bytes of each block in turn (the last repeats); by default the
    // file-mode block size. The set's last block holds what is left.
    std::vector<std::uint32_t> block_data = {FILE_BLOCK_SIZE - BLOCK_HEADER_SIZE};
    // Blocks each disk holds in turn (the last repeats); 0: one disk for
    // the whole set. A disk whose space is less than a block gets a short
    // last block, as a real disk does: see disk_space.
    std::vector<std::size_t> blocks_per_disk = {0};
    // Or the free space of each disk in turn (the last repeats), as the
    // backup program's disks report it; used when not empty.
    std::vector<std::int32_t> disk_space;
    // Scrambled password, zero-terminated: a password record goes before
    // the first header record of each disk.
    std::string password;
    int first_disk = 1;
};

struct disk {
    int number = 0;
    std::vector<bytes> blocks;
    bytes archive_file() const;  // the blocks one after another
};

struct built_set {
    std::vector<disk> disks;
    // Where each record given begins: its offset in the stream (the block
    // data one after another, across disks).
    std::vector<std::size_t> record_starts;
    std::vector<bytes> blocks() const;  // every block of every disk in order
    bytes stream() const;               // the blocks' data one after another
    bytes archive_bytes() const;        // every block, headers included
};

built_set assemble(const std::vector<bytes>& records, const layout& shape = {});

// A later run appended to an earlier one (zarnsav /A): `last_block` is the
// earlier set's last block, which goes back to its place with `space_left`
// bytes of the disk left from there; its end record becomes an append
// record and the new records follow it. The result's first block is that
// rewritten block; record_starts count from its first byte of data.
built_set append(const bytes& last_block, std::int32_t space_left, const std::vector<bytes>& records,
                 const layout& shape = {});

// Block sizes that cut a stream at the given stream offsets (ascending).
std::vector<std::uint32_t> sizes_between(const std::vector<std::size_t>& cuts);

// ---- damage (of one block: record_kit.h)

// A byte of the stream changed in place, its block resealed, so that the
// change reaches the record layer: `at` is a stream offset.
void patch_stream(built_set& set, std::size_t at, std::uint8_t value);
// Byte `offset` of record `index` given to assemble.
void patch_record(built_set& set, std::size_t index, std::size_t offset, std::uint8_t value);
// A record's payload_length field set to `length` (ENTRY_START kept).
void patch_record_length(built_set& set, std::size_t index, std::uint16_t length);
// Bytes appended to the set's last block after its end record, resealed:
// a stream the assembler never makes (it stops at the end record).
void add_after_end(built_set& set, const bytes& more);

// ---- file-mode disks

// Writes the disk as the archive file ZARNPACK.nnn in `folder`, last
// written at `stamp` (the set stamp of a file-mode disk).
void write_archive_file(const std::filesystem::path& folder, const disk& d, std::time_t stamp);

}  // namespace stream_kit
