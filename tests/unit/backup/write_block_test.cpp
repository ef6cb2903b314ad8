// Block assembly of the write thread against a fake disk: block sizes and
// headers, records split across blocks and disks, the end record, the short
// last block of a disk, password records and catalog lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backup/block_assembly.h"
#include "backup/disk.h"
#include "backup/write_thread.h"
#include "medium/medium.h"
#include "common/crc.h"
#include "common/format.h"
#include "os2/os2.h"
#include "os2/terminal.h"
#include "os2/console/vio.h"
#include "screen/screen.h"
#include "tests/kit/stream_kit.h"

using namespace backup;

namespace {

constexpr int BLOCK = FILE_BLOCK_SIZE;
constexpr int ROOM = BLOCK - BLOCK_HEADER_SIZE;

struct written_block {
    int disk;
    std::vector<std::uint8_t> bytes;
};

// A stand-in for the disks: each new disk has the next free space of a list
// (the last one repeats); blocks and catalog lines are recorded.
struct fake_disks {
    std::vector<std::int32_t> free_spaces;
    int disk_number = 0;
    std::vector<std::string> suffixes;
    std::vector<written_block> blocks;
    std::vector<std::uint32_t> catalog_offsets;  // disk_bytes when each line was written
    std::vector<int> catalog_disks;
    int finished = 0;
    // Blocks written when each disk change was asked for.
    std::vector<std::size_t> blocks_at_change;
};

std::int32_t fake_next_disk(void* c, block_state&, const char* suffix) {
    auto* f = static_cast<fake_disks*>(c);
    f->suffixes.push_back(suffix);
    f->blocks_at_change.push_back(f->blocks.size());
    const std::size_t i = static_cast<std::size_t>(f->disk_number);
    ++f->disk_number;
    return f->free_spaces[i < f->free_spaces.size() ? i : f->free_spaces.size() - 1];
}

std::uint32_t fake_write_block(void* c, block_state& b) {
    auto* f = static_cast<fake_disks*>(c);
    const int length = b.data_length + BLOCK_HEADER_SIZE;
    f->blocks.push_back({f->disk_number, std::vector<std::uint8_t>(b.block_buffer.begin(),
                                                                   b.block_buffer.begin() + length)});
    return static_cast<std::uint32_t>(length);
}

void fake_finish(void* c, block_state&) { ++static_cast<fake_disks*>(c)->finished; }

void fake_catalog(void* c, block_state& b, const std::uint8_t*) {
    auto* f = static_cast<fake_disks*>(c);
    f->catalog_offsets.push_back(b.disk_bytes);
    f->catalog_disks.push_back(f->disk_number);
}

int fake_disk_number(void* c) { return static_cast<fake_disks*>(c)->disk_number; }

disk_port port_for(fake_disks& f) {
    return {
        .context = &f,
        .next_disk = fake_next_disk,
        .write_block = fake_write_block,
        .finish = fake_finish,
        .catalog_line = fake_catalog,
        .disk_number = fake_disk_number,
    };
}

// A stream record of the given payload length (from the stream fixture
// kit); header records carry an entry header and the name "F", the rest is
// filled with a counter byte.
std::vector<std::uint8_t> make_record(bool header, std::uint8_t type, int payload_length, std::uint8_t fill) {
    constexpr int HEAD = ENTRY_HEADER_SIZE + 2;
    if (header && payload_length >= HEAD)
        return stream_kit::header_record(type, {"F"}, stream_kit::bytes(static_cast<std::size_t>(payload_length - HEAD), fill));
    return stream_kit::make_record(type, stream_kit::bytes(static_cast<std::size_t>(payload_length), fill), header);
}

std::vector<std::uint8_t> end_record() { return make_record(true, REC_END, 2, 0); }

// The records of one entry that fill the first block up to `left` bytes.
std::vector<std::vector<std::uint8_t>> entry_leaving_room(int left) {
    std::vector<std::vector<std::uint8_t>> records;
    records.push_back(make_record(true, REC_STORED, MAX_PAYLOAD, 1));
    records.push_back(make_record(false, REC_STORED, MAX_PAYLOAD, 2));
    records.push_back(make_record(false, REC_STORED, MAX_PAYLOAD, 3));
    const int used = 3 * (MAX_PAYLOAD + RECORD_HEADER_SIZE);
    records.push_back(make_record(false, REC_STORED, ROOM - used - left - RECORD_HEADER_SIZE, 4));
    return records;
}

// Feeds records through a fresh assembler and checks every block's header.
void run(fake_disks& disks, const std::vector<std::vector<std::uint8_t>>& records,
         const char* password = "") {
    block_state blocks;
    blocks.password = password;
    disk_port port = port_for(disks);
    assembler_start(blocks, port);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const bool done = assembler_add(blocks, port, records[i].data());
        EXPECT_EQ(done, i + 1 == records.size()) << "record " << i;
    }
}

std::vector<std::uint8_t> stream_of(const fake_disks& disks) {
    std::vector<std::uint8_t> stream;
    for (const auto& b : disks.blocks) stream.insert(stream.end(), b.bytes.begin() + BLOCK_HEADER_SIZE, b.bytes.end());
    return stream;
}

void expect_sound_blocks(const fake_disks& disks) {
    for (std::size_t i = 0; i < disks.blocks.size(); ++i) {
        const std::uint8_t* b = disks.blocks[i].bytes.data();
        const int length = static_cast<int>(disks.blocks[i].bytes.size());
        EXPECT_EQ(block::data_length(b) + BLOCK_HEADER_SIZE, length) << "block " << i;
        EXPECT_EQ(block::crc(b), crc_add(0, b + BLOCK_HEADER_SIZE, block::data_length(b))) << "block " << i;
        EXPECT_LT(block::first_record(b), length) << "block " << i;
        EXPECT_EQ(block::last_block(b), i + 1 == disks.blocks.size()) << "block " << i;
    }
}

std::vector<std::uint8_t> concatenated(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint8_t> all;
    for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Offsets in the stream at which records begin.
std::vector<std::size_t> record_starts(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    for (const auto& r : records) {
        starts.push_back(at);
        at += r.size();
    }
    return starts;
}

// Each block's first_record must name the first record that begins in it.
void expect_first_records(const fake_disks& disks, const std::vector<std::size_t>& starts) {
    std::size_t block_start = 0;
    for (std::size_t i = 0; i < disks.blocks.size(); ++i) {
        const std::size_t length = disks.blocks[i].bytes.size() - BLOCK_HEADER_SIZE;
        int expected = 0;
        for (std::size_t s : starts)
            if (s >= block_start && s < block_start + length) {
                expected = static_cast<int>(s - block_start) + BLOCK_HEADER_SIZE;
                break;
            }
        EXPECT_EQ(block::first_record(disks.blocks[i].bytes.data()), expected) << "block " << i;
        block_start += length;
    }
}

std::vector<int> block_sizes(const fake_disks& disks) {
    std::vector<int> sizes;
    for (const auto& b : disks.blocks) sizes.push_back(static_cast<int>(b.bytes.size()));
    return sizes;
}

TEST(BlockAssembly, RecordsFillBlocksAndTheStreamIsTheirConcatenation) {
    fake_disks disks;
    disks.free_spaces = {1457664};
    std::vector<std::vector<std::uint8_t>> records;
    for (int i = 0; i < 12; ++i) records.push_back(make_record(i % 3 == 0, REC_STORED, MAX_PAYLOAD, static_cast<std::uint8_t>(i)));
    records.push_back(end_record());
    run(disks, records);

    EXPECT_EQ(stream_of(disks), concatenated(records));
    expect_sound_blocks(disks);
    expect_first_records(disks, record_starts(records));
    const std::vector<int> sizes = block_sizes(disks);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], BLOCK);
    EXPECT_EQ(disks.finished, 1);
    EXPECT_EQ(disks.suffixes.size(), 1u);  // only the first disk
}

TEST(BlockAssembly, RecordHeaderSplitAcrossBlocks) {
    // The first record leaves exactly 2 bytes of the block: the second
    // record's 6-byte header is split 2 + 4.
    fake_disks disks;
    disks.free_spaces = {1457664};
    std::vector<std::vector<std::uint8_t>> records = entry_leaving_room(2);
    records.push_back(make_record(true, REC_STORED, 100, 5));
    records.push_back(end_record());
    run(disks, records);

    ASSERT_EQ(disks.blocks.size(), 2u);
    EXPECT_EQ(stream_of(disks), concatenated(records));
    expect_sound_blocks(disks);
    // The split record began in block 1, so block 2's first record is the
    // end record, after the 4 header bytes and 100 payload bytes.
    EXPECT_EQ(block::first_record(disks.blocks[1].bytes.data()), BLOCK_HEADER_SIZE + 4 + 100);
}

TEST(BlockAssembly, LongRecordFillingABlockLeavesFirstRecordZero) {
    // Records never exceed one element, so a block without a record start
    // needs a disk whose blocks are smaller than a record: a tail block.
    fake_disks disks;
    // Records start at 0, 1000, 9192, 17384, 25576 and 33768: none in the
    // 600-byte tail block, which covers stream bytes 32762 to 33355.
    disks.free_spaces = {BLOCK + 600, 1457664};
    std::vector<std::vector<std::uint8_t>> records;
    records.push_back(make_record(true, REC_STORED, 1000 - RECORD_HEADER_SIZE, 1));
    for (int i = 0; i < 5; ++i) records.push_back(make_record(false, REC_STORED, MAX_PAYLOAD, static_cast<std::uint8_t>(i)));
    records.push_back(end_record());
    run(disks, records);
    ASSERT_GE(disks.blocks.size(), 2u);
    EXPECT_EQ(disks.blocks[1].bytes.size(), 600u);
    expect_first_records(disks, record_starts(records));
    EXPECT_EQ(block::first_record(disks.blocks[1].bytes.data()), 0);
    EXPECT_EQ(stream_of(disks), concatenated(records));
}

TEST(BlockAssembly, EndRecordWithFewerThanEightBytesOfRoom) {
    fake_disks disks;
    disks.free_spaces = {1457664};
    std::vector<std::vector<std::uint8_t>> records = entry_leaving_room(5);
    records.push_back(end_record());
    run(disks, records);

    ASSERT_EQ(disks.blocks.size(), 2u);
    EXPECT_FALSE(block::last_block(disks.blocks[0].bytes.data()));
    EXPECT_TRUE(block::last_block(disks.blocks[1].bytes.data()));
    EXPECT_EQ(disks.blocks[0].bytes.size(), static_cast<std::size_t>(BLOCK));
    EXPECT_EQ(disks.blocks[1].bytes.size(), static_cast<std::size_t>(BLOCK_HEADER_SIZE + 3));
    EXPECT_EQ(disks.suffixes.size(), 1u);  // no further disk asked for
    EXPECT_EQ(disks.finished, 1);
    EXPECT_EQ(stream_of(disks), concatenated(records));
}

// Enough records to pass several full disks.
std::vector<std::vector<std::uint8_t>> many_records(int count) {
    std::vector<std::vector<std::uint8_t>> records;
    for (int i = 0; i < count; ++i) records.push_back(make_record(i % 5 == 0, REC_STORED, MAX_PAYLOAD, static_cast<std::uint8_t>(i)));
    records.push_back(end_record());
    return records;
}

// A first disk with room for three full blocks and some bytes more: the
// rest becomes a short fourth block when it holds 1000 bytes; 400 bytes are
// left empty and the next disk is asked for right after the third block.
struct short_disk_case {
    int room_after_three_blocks;
    std::vector<int> first_disk_sizes;
};

TEST(BlockAssembly, DiskSpaceOfThreeBlocksAndSomeBytes) {
    const std::vector<short_disk_case> cases = {
        {1000, {BLOCK, BLOCK, BLOCK, 1000}},
        {400, {BLOCK, BLOCK, BLOCK}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room_after_three_blocks);
        fake_disks disks;
        disks.free_spaces = {3 * BLOCK + c.room_after_three_blocks, 1457664};
        const auto records = many_records(16);
        run(disks, records);
        const std::size_t on_first = c.first_disk_sizes.size();
        const std::vector<int> sizes = block_sizes(disks);
        ASSERT_GE(sizes.size(), on_first + 1);
        EXPECT_EQ(std::vector<int>(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(on_first)),
                  c.first_disk_sizes);
        for (std::size_t i = 0; i < on_first; ++i) EXPECT_EQ(disks.blocks[i].disk, 1) << i;
        EXPECT_EQ(disks.blocks[on_first].disk, 2);
        ASSERT_EQ(disks.blocks_at_change.size(), 2u);
        EXPECT_EQ(disks.blocks_at_change[1], on_first);
        EXPECT_EQ(stream_of(disks), concatenated(records));
        expect_sound_blocks(disks);
        expect_first_records(disks, record_starts(records));
    }
}

// Splits the stream into records again, skipping over password records.
struct parsed {
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::size_t> password_at;  // index of the record each password precedes
};

parsed parse_stream(const std::vector<std::uint8_t>& stream) {
    parsed p;
    std::size_t at = 0;
    while (at + RECORD_HEADER_SIZE <= stream.size()) {
        const std::size_t length = RECORD_HEADER_SIZE + record::payload_length(stream.data() + at);
        if (record::type(stream.data() + at) == REC_PASSWORD) {
            p.password_at.push_back(p.records.size());
        } else {
            p.records.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                   stream.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        at += length;
    }
    return p;
}

TEST(BlockAssembly, PasswordRecordOnEveryDiskBeforeAHeaderRecord) {
    fake_disks disks;
    disks.free_spaces = {2 * BLOCK};
    const auto records = many_records(30);  // about 7.5 blocks: four disks
    run(disks, records, "\x11\x22\x33");
    const parsed p = parse_stream(stream_of(disks));
    EXPECT_EQ(p.records, records);
    EXPECT_EQ(p.password_at.size(), static_cast<std::size_t>(disks.disk_number));
    for (std::size_t at : p.password_at) EXPECT_TRUE(record::is_header(p.records[at].data()));
    // Its layout: ENTRY_START, length 4, marker, type 2, the text, a zero.
    const std::vector<std::uint8_t> stream = stream_of(disks);
    const std::uint8_t* first = stream.data();
    EXPECT_TRUE(record::entry_start(first));
    EXPECT_EQ(record::payload_length(first), 4);
    EXPECT_EQ(record::marker(first), RECORD_MARKER);
    EXPECT_EQ(record::type(first), REC_PASSWORD);
    EXPECT_EQ(std::memcmp(first + RECORD_HEADER_SIZE, "\x11\x22\x33", 4), 0);
    expect_sound_blocks(disks);
}

TEST(BlockAssembly, NoPasswordWithTwentyBytesOfRoom) {
    // The first header record arrives with exactly 20 bytes of room: it gets
    // no password record; the next header record on the disk does.
    fake_disks disks;
    disks.free_spaces = {1457664};
    block_state blocks;
    blocks.password = "AB";
    disk_port port = port_for(disks);
    assembler_start(blocks, port);

    // Records that are not header records leave 20 bytes of room.
    std::vector<std::vector<std::uint8_t>> records;
    int left = ROOM - 20;
    while (left > 0) {
        const int payload = std::min(MAX_PAYLOAD, left - RECORD_HEADER_SIZE);
        records.push_back(make_record(false, REC_STORED, payload, 7));
        left -= payload + RECORD_HEADER_SIZE;
    }
    ASSERT_EQ(left, 0);
    records.push_back(make_record(true, REC_STORED, 200, 8));  // 20 bytes of room: no password
    records.push_back(make_record(true, REC_STORED, 200, 9));  // gets the password
    records.push_back(end_record());
    for (std::size_t i = 0; i < records.size(); ++i) assembler_add(blocks, port, records[i].data());

    const parsed p = parse_stream(stream_of(disks));
    EXPECT_EQ(p.records, records);
    ASSERT_EQ(p.password_at.size(), 1u);
    EXPECT_EQ(p.password_at[0], records.size() - 2);
}

TEST(BlockAssembly, CatalogLineCarriesTheOffsetOfTheBlockWhereTheHeaderBegins) {
    fake_disks disks;
    disks.free_spaces = {3 * BLOCK + 1000, 1457664};
    const auto records = many_records(16);
    run(disks, records);
    const auto starts = record_starts(records);
    std::vector<std::size_t> header_starts;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (record::is_header(records[i].data())) header_starts.push_back(starts[i]);
    ASSERT_EQ(disks.catalog_offsets.size(), header_starts.size());
    // Disk 1 holds 3 x 32762 + 994 stream bytes; offsets on disk 2 restart.
    const std::size_t disk1_stream = 3 * ROOM + 994;
    for (std::size_t i = 0; i < header_starts.size(); ++i) {
        const std::size_t s = header_starts[i];
        const bool on_disk1 = s < disk1_stream;
        const std::size_t in_disk = on_disk1 ? s : s - disk1_stream;
        const std::size_t block_index = in_disk / ROOM;
        EXPECT_EQ(disks.catalog_disks[i], on_disk1 ? 1 : 2) << i;
        EXPECT_EQ(disks.catalog_offsets[i], block_index * BLOCK) << i;
    }
}

TEST(BlockAssembly, BytesOutputCountsEveryBlockWithItsHeader) {
    fake_disks disks;
    disks.free_spaces = {1457664};
    block_state blocks;
    disk_port port = port_for(disks);
    assembler_start(blocks, port);
    const auto records = many_records(9);
    for (const auto& r : records) assembler_add(blocks, port, r.data());
    std::uint64_t total = 0;
    for (const auto& b : disks.blocks) total += b.bytes.size();
    EXPECT_EQ(blocks.bytes_output, total);
    EXPECT_EQ(blocks.disk_bytes, total);
}

}  // namespace

// ---- a block that cannot be written or does not verify

namespace failed_blocks {

struct script {
    std::vector<bool> results;  // outcome of each write attempt, in order
    std::size_t next = 0;
};
script* current = nullptr;

APIRET scripted_write(medium::medium&, const std::uint8_t*, std::uint32_t, std::uint32_t) {
    const bool ok = current->next < current->results.size() ? current->results[current->next] : true;
    ++current->next;
    return ok ? NO_ERROR : ERROR_GEN_FAILURE;
}

// The real backend of a mode with its writes scripted.
medium::backend scripted(const medium::backend& real) {
    medium::backend b = real;
    b.write = scripted_write;
    return b;
}
const medium::backend file_scripted = scripted(medium::file_backend);
const medium::backend raw_scripted = scripted(medium::raw_backend);

// next_disk as the real one counts: one up from the number in use.
struct disks {
    disk_state* disk = nullptr;
    std::vector<std::string> suffixes;
    std::vector<int> numbers;
};

std::int32_t next(void* c, block_state&, const char* suffix) {
    auto* d = static_cast<disks*>(c);
    ++d->disk->disk_number;
    d->suffixes.push_back(suffix);
    d->numbers.push_back(d->disk->disk_number);
    return 1457664;
}

TEST(FileWriteBlock, FailureOnTheFirstBlockOfADiskDiscardsItAndKeepsTheNumber) {
    disk_state disk;
    disk.medium.ops = &file_scripted;
    disk.disk_number = 3;
    block_state blocks;
    blocks.disk_start_space = blocks.disk_space_left = 1457664;
    blocks.data_length = ROOM;
    disks d{&disk, {}, {}};
    disk_port port;
    port.context = &d;
    port.next_disk = next;
    script s{{false, true}};
    current = &s;
    EXPECT_EQ(write_block(disk, blocks, port), static_cast<std::uint32_t>(BLOCK));
    EXPECT_EQ(d.suffixes, (std::vector<std::string>{"(DISCARD THIS FLOPPY)"}));
    EXPECT_EQ(d.numbers, (std::vector<int>{3}));
    EXPECT_EQ(blocks.disk_bytes, 0u);
    EXPECT_EQ(s.next, 2u);  // the same block written again on the new disk
}

TEST(FileWriteBlock, FailureAfterEarlierBlocksKeepsTheDiskAndMovesOn) {
    disk_state disk;
    disk.medium.ops = &file_scripted;
    disk.disk_number = 3;
    block_state blocks;
    blocks.disk_start_space = 1457664;
    blocks.disk_space_left = 1457664 - 4 * BLOCK;  // four blocks written
    blocks.disk_bytes = 4 * BLOCK;
    blocks.data_length = ROOM;
    disks d{&disk, {}, {}};
    disk_port port;
    port.context = &d;
    port.next_disk = next;
    script s{{false, false, true}};  // the next disk fails too, at its first block
    current = &s;
    EXPECT_EQ(write_block(disk, blocks, port), static_cast<std::uint32_t>(BLOCK));
    EXPECT_EQ(d.suffixes, (std::vector<std::string>{"(KEEP THIS FLOPPY)", "(DISCARD THIS FLOPPY)"}));
    EXPECT_EQ(d.numbers, (std::vector<int>{4, 4}));
    EXPECT_EQ(blocks.disk_space_left, 1457664);
}

// The trace number on the prompt row (columns 75 to 78) at the disk change
// and after the block is written: a raw disk shows 248 before it asks for
// the next disk and nothing of the file-mode steps; a file-mode disk ends
// the write with 540 (after 546, the cut of the kept disk's archive file).
std::string trace_field() {
    char cells[8] = {};
    USHORT length = sizeof cells;
    VioReadCellStr(cells, &length, 3, 75, 0);
    return {cells[0], cells[2], cells[4], cells[6]};
}

std::vector<std::string> traces_at_change;

std::int32_t next_noting_trace(void* c, block_state& b, const char* suffix) {
    traces_at_change.push_back(trace_field());
    return next(c, b, suffix);
}

TEST(FileWriteBlock, TraceNumbersOfFileAndRawDisks) {
    struct case_row {
        bool raw;
        const char* at_change;
        const char* after;
    };
    const case_row rows[] = {{false, " 546", " 540"}, {true, " 248", " 248"}};
    terminal_use_buffer_only();
    vio_reset();
    screen_select(screen_program::backup);
    paint_screen("zarnsav");
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.raw ? "raw" : "file");
        disk_state disk;
        disk.medium.ops = row.raw ? &raw_scripted : &file_scripted;
        const medium::medium_hooks hooks = {.trace_point = trace_point};
        disk.medium.hooks = &hooks;
        disk.disk_number = 2;
        block_state blocks;
        blocks.disk_start_space = blocks.disk_space_left = 1457664;
        blocks.disk_bytes = 3 * BLOCK;
        blocks.data_length = 100;
        disks d{&disk, {}, {}};
        disk_port port;
        port.context = &d;
        port.next_disk = next_noting_trace;
        script s{{false, true}};
        current = &s;
        traces_at_change.clear();
        trace_point(1307);
        write_block(disk, blocks, port);
        EXPECT_EQ(traces_at_change, (std::vector<std::string>{row.at_change}));
        EXPECT_EQ(trace_field(), row.after);
    }
}

}  // namespace failed_blocks

// ---- a short block that fails moves to the next disk and grows there

namespace moved_blocks {

// The fake disks behind the real write_block: one write attempt fails.
struct failing_disks {
    fake_disks disks;
    disk_state disk;
    std::size_t failing_attempt = 0;
    std::size_t attempts = 0;
};
failing_disks* active = nullptr;

APIRET write_or_fail(medium::medium&, const std::uint8_t* block, std::uint32_t length, std::uint32_t) {
    if (active->attempts++ == active->failing_attempt) return ERROR_GEN_FAILURE;
    active->disks.blocks.push_back({active->disks.disk_number, std::vector<std::uint8_t>(block, block + length)});
    return NO_ERROR;
}

medium::backend failing_backend() {
    medium::backend b = medium::file_backend;
    b.write = write_or_fail;
    b.truncate = [](medium::medium&, std::uint32_t) {};
    return b;
}
const medium::backend failing = failing_backend();

// The fake disks' port, with the disk change and the block write of the
// real write_block (for the one failing_disks in use).
disk_port port_of(failing_disks& f);

std::int32_t next(void* c, block_state& b, const char* suffix) {
    ++active->disk.disk_number;
    return fake_next_disk(c, b, suffix);
}

std::uint32_t write(void*, block_state& b) {
    disk_port port = port_of(*active);
    active->disk.medium.ops = &failing;
    return write_block(active->disk, b, port);
}

disk_port port_of(failing_disks& f) {
    disk_port port = port_for(f.disks);
    port.next_disk = next;
    port.write_block = write;
    return port;
}

TEST(MovedBlock, ShortBlockGrowsOnTheNewDiskUnlessItEndsTheSet) {
    struct moved_case {
        const char* what;
        int records;           // MAX_PAYLOAD records before the end record
        int trailing_payload;  // payload of one more record (0: none)
    };
    // Disk 1 has room for three blocks and 1000 bytes; the fourth write, the
    // 1000-byte block, fails (disk 1 is kept with three blocks). Twelve
    // records fill three blocks and 18 bytes: with a record of 400 bytes
    // and the end record the fourth block is the set's last.
    const moved_case cases[] = {{"grows", 16, 0}, {"ends the set", 12, 400}};
    for (const moved_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::uint8_t>> records;
        for (int i = 0; i < c.records; ++i)
            records.push_back(make_record(i % 5 == 0, REC_STORED, MAX_PAYLOAD, static_cast<std::uint8_t>(i)));
        if (c.trailing_payload > 0) records.push_back(make_record(false, REC_STORED, c.trailing_payload, 99));
        records.push_back(end_record());

        failing_disks f;
        f.disks.free_spaces = {3 * BLOCK + 1000, 1457664};
        f.failing_attempt = 3;
        active = &f;
        block_state blocks;
        disk_port port = port_of(f);
        assembler_start(blocks, port);
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(assembler_add(blocks, port, records[i].data()), i + 1 == records.size());

        EXPECT_EQ(f.disks.suffixes, (std::vector<std::string>{"", "(KEEP THIS FLOPPY)"}));
        EXPECT_EQ(stream_of(f.disks), concatenated(records));
        expect_sound_blocks(f.disks);
        expect_first_records(f.disks, record_starts(records));
        const std::vector<int> sizes = block_sizes(f.disks);
        ASSERT_GE(sizes.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.disks.blocks[i].disk, 1);
        EXPECT_EQ(f.disks.blocks[3].disk, 2);
        // Every block but the set's last has the block size.
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], BLOCK) << "block " << i;
        if (c.trailing_payload > 0) {
            EXPECT_EQ(sizes.size(), 4u);  // the set's last block went across as it was
            EXPECT_LT(sizes[3], 1000);
        }
    }
}

TEST(MovedBlock, AppendedRunsRewrittenBlockGrowsOnTheNewDisk) {
    // The earlier run's last block: one entry and its end record, at offset
    // 2 x BLOCK of a disk with 2000 bytes left from there.
    std::vector<std::vector<std::uint8_t>> earlier = {make_record(true, REC_STORED, 100, 7), end_record()};
    const std::vector<std::uint8_t> earlier_stream = concatenated(earlier);
    failing_disks f;
    f.disks.free_spaces = {1457664};
    f.disks.disk_number = f.disk.disk_number = 3;
    f.failing_attempt = 0;
    active = &f;
    const std::vector<std::uint8_t> last_block = stream_kit::make_block(earlier_stream, BLOCK_HEADER_SIZE, true);
    block_state blocks;
    std::copy(last_block.begin(), last_block.end(), blocks.block_buffer.begin());
    blocks.disk_bytes = 2 * BLOCK;
    assembler_resume(blocks, 2000);
    disk_port port = port_of(f);
    const auto records = many_records(6);
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(assembler_add(blocks, port, records[i].data()), i + 1 == records.size());

    // Disk 3 kept without the block; on disk 4 it grew to the block size.
    EXPECT_EQ(f.disks.suffixes, (std::vector<std::string>{"(KEEP THIS FLOPPY)"}));
    ASSERT_GE(f.disks.blocks.size(), 2u);
    EXPECT_EQ(f.disks.blocks[0].disk, 4);
    EXPECT_EQ(static_cast<int>(f.disks.blocks[0].bytes.size()), BLOCK);
    earlier[1][5] = REC_APPENDED;  // the earlier end record became an append record
    std::vector<std::vector<std::uint8_t>> all = earlier;
    all.insert(all.end(), records.begin(), records.end());
    EXPECT_EQ(stream_of(f.disks), concatenated(all));
    expect_sound_blocks(f.disks);
    expect_first_records(f.disks, record_starts(all));
}

}  // namespace moved_blocks
