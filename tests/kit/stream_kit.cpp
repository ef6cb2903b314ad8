/*
 * Drives the backup block assembler with in-memory disks and hands back the blocks it writes as a
 * built_set. assemble and append set up a block_state and a disk port, then add_all feeds the
 * records one by one; the port's callbacks open disks, collect blocks and note the end through one
 * shared kit_disks. The offsets add_all records let the patch functions find a record again later,
 * across block and disk borders. Each patch reseals the block it touched.
 */
#include "tests/kit/stream_kit.h"

#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "backup/block_assembly.h"
#include "common/crc.h"

namespace stream_kit {

// The backup program's assembler and disk port are reached through this one name.
namespace zarnsav = backup;

namespace {

// Past the end the last element repeats: for {100, 200} index 5 gives 200. The list must not be
// empty, as there is no last element to fall back on.
template <typename T>
T nth(const std::vector<T>& list, std::size_t i) {
    return list[i < list.size() ? i : list.size() - 1];
}

// The disks behind the assembler: each takes the blocks written to it.
struct kit_disks {
    // The layout and the result are borrowed from the caller and must outlive the port that points
    // here.
    const layout* shape = nullptr;
    built_set* out = nullptr;
    std::size_t blocks_written = 0;
    // The number the next disk will get, so one ahead of the disk in use.
    int number = 0;
    bool finished = false;

    std::uint32_t block_size(std::size_t index) const {
        return nth(shape->block_data, index) + BLOCK_HEADER_SIZE;
    }
    // Expects the new disk to be in the list already, as its index is taken from the list's end.
    // Given block counts, the space is the exact sum of the coming blocks, headers included: with
    // block_data {100, 200} and two blocks per disk, the first disk gets 300 bytes and two
    // headers, the second 400 and two headers.
    std::int32_t space_of_next_disk() const {
        const std::size_t disk_index = out->disks.size() - 1;
        if (!shape->disk_space.empty()) return nth(shape->disk_space, disk_index);
        const std::size_t count = nth(shape->blocks_per_disk, disk_index);
        // One disk for the whole set: 1 GiB of space stands in for no limit.
        if (count == 0) return 0x40000000;
        std::int64_t space = 0;
        for (std::size_t i = 0; i < count; ++i) space += block_size(blocks_written + i);
        return static_cast<std::int32_t>(space);
    }
};

std::int32_t next_disk(void* context, zarnsav::block_state& blocks, const char*) {
    auto& d = *static_cast<kit_disks*>(context);
    // Before space_of_next_disk, which looks at the last disk in the list.
    d.out->disks.push_back({d.number++, {}});
    blocks.block_size = static_cast<int>(d.block_size(d.blocks_written));
    return d.space_of_next_disk();
}

std::uint32_t write_block(void* context, zarnsav::block_state& blocks) {
    auto& d = *static_cast<kit_disks*>(context);
    // Only the filled part of the buffer is kept, so a block that is not full comes out shorter
    // than block_size.
    const auto length = static_cast<std::size_t>(blocks.data_length + BLOCK_HEADER_SIZE);
    d.out->disks.back().blocks.emplace_back(blocks.block_buffer.begin(),
                                            blocks.block_buffer.begin() + static_cast<std::ptrdiff_t>(length));
    // Counted first, so that block_size below is that of the next block and not of the one just
    // stored.
    ++d.blocks_written;
    // The size of the block that follows.
    blocks.block_size = static_cast<int>(d.block_size(d.blocks_written));
    return static_cast<std::uint32_t>(length);
}

void finish(void* context, zarnsav::block_state&) { static_cast<kit_disks*>(context)->finished = true; }
void no_catalog_line(void*, zarnsav::block_state&, const std::uint8_t*) {}
int disk_number(void* context) { return static_cast<kit_disks*>(context)->number - 1; }

zarnsav::disk_port port_of(kit_disks& d) {
    return {
        .context = &d,
        .next_disk = next_disk,
        .write_block = write_block,
        .finish = finish,
        .catalog_line = no_catalog_line,
        .disk_number = disk_number,
    };
}

// Counts stream bytes only: block headers are left out, which makes the result a stream offset.
std::size_t data_written(const built_set& set) {
    std::size_t n = 0;
    for (const disk& d : set.disks)
        for (const bytes& b : d.blocks) n += b.size() - BLOCK_HEADER_SIZE;
    return n;
}

// Feeds the records; the stream offset of each is noted where it lands
// (after a password record the assembler put in front of it).
void add_all(zarnsav::block_state& blocks, zarnsav::disk_port& port, kit_disks& d,
             const std::vector<bytes>& records) {
    for (const bytes& r : records) {
        // The header's length must account for the whole record, and the record must fit the
        // fixed-size element it is copied into below. A mismatch aborts the test run instead of
        // producing a misleading set.
        if (r.size() < RECORD_HEADER_SIZE || r.size() > ELEMENT_SIZE ||
            r.size() != static_cast<std::size_t>(RECORD_HEADER_SIZE + record::payload_length(r.data()))) {
            std::fprintf(stderr, "stream_kit: a record whose length field disagrees with its size\n");
            std::abort();
        }
        if (d.finished) {
            std::fprintf(stderr, "stream_kit: a record after the end record (see add_after_end)\n");
            std::abort();
        }
        const int password_disk = blocks.password_disk;
        // Taken before the record is added: the data of the blocks already written plus what waits
        // in the open block. With 300 bytes written and 40 waiting, the record starts at 340.
        std::size_t at = data_written(*d.out) + static_cast<std::size_t>(blocks.data_length);
        // A password record goes in only before a header record.
        bytes element(ELEMENT_SIZE, 0);
        std::memcpy(element.data(), r.data(), r.size());
        zarnsav::assembler_add(blocks, port, element.data());
        // A changed password_disk shows that a password record went in first. It takes a record
        // header, the password and its zero, and the noted start moves past it.
        if (blocks.password_disk != password_disk) at += RECORD_HEADER_SIZE + std::strlen(blocks.password) + 1;
        d.out->record_starts.push_back(at);
    }
    if (!d.finished) {
        std::fprintf(stderr, "stream_kit: a set must end with an end record\n");
        std::abort();
    }
}

// Where stream offset `at` lies: the block and the byte in it.
bytes* locate(built_set& set, std::size_t at, std::size_t& in_block) {
    // Walks the blocks, taking each one's data size off the offset. With blocks of 100 and 50 data
    // bytes, offset 100 is the first data byte of the second block; offset 150 is past the stream
    // and aborts.
    for (disk& d : set.disks)
        for (bytes& b : d.blocks) {
            const std::size_t n = b.size() - BLOCK_HEADER_SIZE;
            if (at < n) {
                in_block = BLOCK_HEADER_SIZE + at;
                return &b;
            }
            at -= n;
        }
    std::fprintf(stderr, "stream_kit: offset past the stream\n");
    std::abort();
}

}  // namespace

bytes disk::archive_file() const {
    bytes all;
    for (const bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

std::vector<bytes> built_set::blocks() const {
    std::vector<bytes> all;
    for (const disk& d : disks) all.insert(all.end(), d.blocks.begin(), d.blocks.end());
    return all;
}

bytes built_set::stream() const {
    bytes all;
    for (const bytes& b : blocks()) all.insert(all.end(), b.begin() + BLOCK_HEADER_SIZE, b.end());
    return all;
}

bytes built_set::archive_bytes() const {
    bytes all;
    for (const disk& d : disks) all = concat(all, d.archive_file());
    return all;
}

built_set assemble(const std::vector<bytes>& records, const layout& shape) {
    built_set set;
    kit_disks d{&shape, &set, 0, shape.first_disk, false};
    zarnsav::block_state blocks;
    // Only the pointer is kept here, so the layout's string has to stay alive while records are
    // added.
    blocks.password = shape.password.c_str();
    blocks.block_size = static_cast<int>(d.block_size(0));
    zarnsav::disk_port port = port_of(d);
    zarnsav::assembler_start(blocks, port);
    add_all(blocks, port, d, records);
    return set;
}

built_set append(const bytes& last_block, std::int32_t space_left, const std::vector<bytes>& records,
                 const layout& shape) {
    built_set set;
    // The disk being continued is entered by hand, because the port's next_disk is only for disks
    // after it; numbering there goes on from first_disk + 1.
    set.disks.push_back({shape.first_disk, {}});
    kit_disks d{&shape, &set, 0, shape.first_disk + 1, false};
    zarnsav::block_state blocks;
    blocks.password = shape.password.c_str();
    // The old block has to be in the buffer before assembler_resume, which is given no other copy
    // of it. It must not be larger than that buffer.
    std::memcpy(blocks.block_buffer.data(), last_block.data(), last_block.size());
    blocks.block_size = static_cast<int>(d.block_size(0));
    zarnsav::assembler_resume(blocks, space_left);
    zarnsav::disk_port port = port_of(d);
    add_all(blocks, port, d, records);
    return set;
}

// Each size is the distance from the previous cut: {10, 25} gives 10 and 15, then a full file-mode
// block that nth repeats for whatever follows.
std::vector<std::uint32_t> sizes_between(const std::vector<std::size_t>& cuts) {
    std::vector<std::uint32_t> sizes;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        sizes.push_back(static_cast<std::uint32_t>(at - from));
        from = at;
    }
    sizes.push_back(FILE_BLOCK_SIZE - BLOCK_HEADER_SIZE);  // the rest in one block
    return sizes;
}

void patch_stream(built_set& set, std::size_t at, std::uint8_t value) {
    std::size_t in_block = 0;
    bytes* block = locate(set, at, in_block);
    (*block)[in_block] = value;
    reseal(*block);
}

void patch_record(built_set& set, std::size_t index, std::size_t offset, std::uint8_t value) {
    // The offset counts from the first byte of the record header, so payload bytes begin at
    // RECORD_HEADER_SIZE.
    patch_stream(set, set.record_starts.at(index) + offset, value);
}

void patch_record_length(built_set& set, std::size_t index, std::uint16_t length) {
    const bytes stream = set.stream();
    // The length field starts at the third byte of the record header, low byte first; the top bit
    // of its second byte is the entry-start flag. Setting 0x0123 on a record that has the flag
    // writes 0x23 and then 0x81.
    const std::size_t at = set.record_starts.at(index) + 2;
    const bool start = (stream[at + 1] & 0x80) != 0;
    const auto field = static_cast<std::uint16_t>((length & LENGTH_MASK) | (start ? ENTRY_START : 0));
    // Two separate patches, as a block border may fall between the two bytes.
    patch_stream(set, at, static_cast<std::uint8_t>(field));
    patch_stream(set, at + 1, static_cast<std::uint8_t>(field >> 8));
}

void add_after_end(built_set& set, const bytes& more) {
    bytes& last = set.disks.back().blocks.back();
    last.insert(last.end(), more.begin(), more.end());
    // The new length comes from the grown block, so it is set after the insert and before reseal,
    // which would otherwise leave the added bytes out of the CRC. The total must still fit 16
    // bits.
    block::set_data_length(last.data(), static_cast<std::uint16_t>(last.size() - BLOCK_HEADER_SIZE));
    reseal(last);
}

void write_archive_file(const std::filesystem::path& folder, const disk& d, std::time_t stamp) {
    char name[16];
    std::snprintf(name, sizeof name, "%s.%03d", ARCHIVE_BASE, d.number);
    const std::filesystem::path path = folder / name;
    const bytes content = d.archive_file();
    {
        // The inner scope closes the file before its time is set; a later flush would replace the
        // stamp with the current time.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    const utimbuf times{stamp, stamp};
    utime(path.c_str(), &times);
}

}  // namespace stream_kit
