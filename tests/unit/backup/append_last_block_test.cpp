// Appending to an earlier set: the checks on the last block of a disk, the
// last block of synthetic archive files found through the layer, and the
// block rewritten in its place, sized by the space the disk has left there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "backup/append.h"
#include "backup/block_assembly.h"
#include "backup/disk.h"
#include "backup/options.h"
#include "common/format.h"
#include "tests/kit/stream_kit.h"
#include "tests/kit/temp_drive.h"

using namespace backup;

namespace {

std::vector<std::uint8_t> counter_bytes(int n) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
    return b;
}

// A data block of data_length bytes whose stream ends with an 8-byte end
// record (when end is true), the rest filled with a counter.
std::vector<std::uint8_t> make_block(int data_length, bool last, bool end = true) {
    if (end) {
        // As the block assembler makes it: stored records, the end record.
        std::vector<stream_kit::bytes> records;
        for (int left = data_length - 8; left > 0;) {
            int take = std::min(left, MAX_PAYLOAD + RECORD_HEADER_SIZE);
            if (left - take > 0 && left - take < RECORD_HEADER_SIZE) take -= RECORD_HEADER_SIZE;
            records.push_back(stream_kit::make_record(REC_STORED, counter_bytes(take - RECORD_HEADER_SIZE), false));
            left -= take;
        }
        records.push_back(stream_kit::end_record(0x1234, {0x56, 0x78}));
        stream_kit::layout shape;
        shape.block_data = {static_cast<std::uint32_t>(data_length)};
        std::vector<std::uint8_t> b = stream_kit::assemble(records, shape).blocks().at(0);
        // LAST_BLOCK taken away (the block header lies outside the CRC).
        if (!last) block::set_first_record(b.data(), block::first_record(b.data()), false);
        return b;
    }
    // A block without an end record: the assembler makes none (it ends a
    // set only with the end record), so it is made by hand.
    return stream_kit::make_block(counter_bytes(data_length), 0, last);
}

const char* fault_of(const std::vector<std::uint8_t>& b) {
    const auto size = static_cast<std::int64_t>(b.size());
    return last_block_fault(b.data(), size, size);
}

TEST(AppendLastBlock, ProperLastBlockPasses) {
    EXPECT_EQ(fault_of(make_block(5000 - 6, true)), nullptr);
    EXPECT_EQ(fault_of(make_block(8, true)), nullptr);
}

TEST(AppendLastBlock, NotesOfTheChecksInOrder) {
    std::vector<std::uint8_t> short_read = make_block(100, true);
    EXPECT_STREQ(last_block_fault(short_read.data(), 50, 106), "Disk read error");
    EXPECT_STREQ(last_block_fault(short_read.data(), -1, 106), "Disk read error");
    EXPECT_STREQ(last_block_fault(short_read.data(), 0, 0), "Disk read error");  // empty last block

    std::vector<std::uint8_t> wrong_length = make_block(100, true);
    stream_kit::set_data_length(wrong_length, 99);
    EXPECT_STREQ(fault_of(wrong_length), "Disk read error");

    std::vector<std::uint8_t> first_too_far = make_block(100, true);
    block::set_first_record(first_too_far.data(), 106, true);
    EXPECT_STREQ(fault_of(first_too_far), "Disk read error");

    std::vector<std::uint8_t> bad_crc = make_block(100, true);
    bad_crc[20] ^= 1;
    EXPECT_STREQ(fault_of(bad_crc), "CRC error");

    // A bad CRC is reported before a missing LAST_BLOCK.
    std::vector<std::uint8_t> bad_crc_not_last = make_block(100, false);
    bad_crc_not_last[20] ^= 1;
    EXPECT_STREQ(fault_of(bad_crc_not_last), "CRC error");

    EXPECT_STREQ(fault_of(make_block(32762, false)), "Not last disk");

    std::vector<std::uint8_t> old = make_block(100, true, false);
    // The older format's end record is two bytes shorter: its marker sits
    // two places further on.
    old[BLOCK_HEADER_SIZE + 100 - 2] = OLD_VERSION_MARKER;
    stream_kit::reseal(old);
    EXPECT_STREQ(fault_of(old), "Zarnsav 1.4 disk");

    std::vector<std::uint8_t> no_end = make_block(100, true, false);
    no_end[BLOCK_HEADER_SIZE + 100 - 4] = 0x11;
    stream_kit::reseal(no_end);
    EXPECT_STREQ(fault_of(no_end), "Not a backup disk");

    // A record with the marker but of another type is no end record.
    std::vector<std::uint8_t> appended = make_block(100, true);
    appended[BLOCK_HEADER_SIZE + 100 - 3] = REC_APPENDED;
    stream_kit::reseal(appended);
    EXPECT_STREQ(fault_of(appended), "Not a backup disk");

    // Less than a whole end record in the block: nothing to look at before
    // the data begin.
    EXPECT_STREQ(fault_of(make_block(7, true, false)), "Not a backup disk");
}

// ---- synthetic archive files through the layer

class ArchiveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root = drive.map('A');
        options.drive_letter = 'A';
        disk_init(disk, options);
    }
    void TearDown() override {
        if (disk.medium.handle != 0) DosClose(disk.medium.handle);
    }

    // ZARNPACK.001 of full_blocks whole blocks (the last of them without
    // LAST_BLOCK) followed by `tail`.
    void write_archive(int full_blocks, const std::vector<std::uint8_t>& tail) {
        std::ofstream out(root + "/ZARNPACK.001", std::ios::binary);
        for (int i = 0; i < full_blocks; ++i) {
            const auto b = make_block(FILE_BLOCK_SIZE - BLOCK_HEADER_SIZE, false, false);
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        }
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }

    // As the /A search takes the disk: the medium recognises it and opens
    // its stream to be appended to.
    const char* load() {
        medium::recognise(disk.medium, disk.found, true);
        medium::end_recognition(disk.medium);
        EXPECT_EQ(medium::open_stream(disk.medium, "A:ZARNPACK.001"), NO_ERROR);
        return load_last_block(disk, blocks);
    }

    drive_kit::temp_drive drive{"append"};
    std::string root;
    backup_options options;
    disk_state disk;
    block_state blocks;
};

TEST_F(ArchiveFiles, LastBlockAfterThreeWholeBlocksIsLoadedAndTheFileIsPlacedAtIt) {
    const auto tail = make_block(5000 - BLOCK_HEADER_SIZE, true);
    write_archive(3, tail);
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(blocks.disk_bytes, 3u * 32768);
    EXPECT_EQ(blocks.block_size, FILE_BLOCK_SIZE);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), blocks.block_buffer.begin()));
    LONGLONG position = -1;
    ASSERT_EQ(DosSetFilePtrL(disk.medium.handle, 0, FILE_CURRENT, &position), NO_ERROR);
    EXPECT_EQ(position, 3 * 32768);
}

TEST_F(ArchiveFiles, SizeAnExactMultipleOfTheBlockSizeIsADiskReadError) {
    write_archive(2, {});
    EXPECT_STREQ(load(), "Disk read error");
}

TEST_F(ArchiveFiles, FirstDiskOfASetIsNotTheLast) {
    write_archive(1, make_block(4000, false, false));
    EXPECT_STREQ(load(), "Not last disk");
}

TEST_F(ArchiveFiles, DamagedLastBlockIsACrcError) {
    auto tail = make_block(700, true);
    tail[300] ^= 0x40;
    write_archive(0, tail);
    EXPECT_STREQ(load(), "CRC error");
}

TEST_F(ArchiveFiles, TruncatedLastBlockIsADiskReadError) {
    auto tail = make_block(700, true);
    tail.resize(600);
    write_archive(1, tail);
    EXPECT_STREQ(load(), "Disk read error");
}

// ---- the rewritten block

struct resume_disk {
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::string> suffixes;
    std::int32_t next_space = 1474048;
};

std::int32_t resume_next_disk(void* c, block_state&, const char* suffix) {
    auto* d = static_cast<resume_disk*>(c);
    d->suffixes.push_back(suffix);
    return d->next_space;
}
std::uint32_t resume_write(void* c, block_state& b) {
    const auto length = static_cast<std::size_t>(b.data_length + BLOCK_HEADER_SIZE);
    static_cast<resume_disk*>(c)->written.emplace_back(b.block_buffer.begin(), b.block_buffer.begin() + static_cast<long>(length));
    return static_cast<std::uint32_t>(length);
}
void resume_finish(void*, block_state&) {}
void resume_catalog(void*, block_state&, const std::uint8_t*) {}
int resume_disk_number(void*) { return 3; }

std::vector<std::uint8_t> stored_record(int payload_length) {
    return stream_kit::make_record(REC_STORED, std::vector<std::uint8_t>(static_cast<std::size_t>(payload_length), 0x5A), false);
}

TEST(AppendResume, BlockRoomIsBoundByTheSpaceLeftOnTheDisk) {
    struct {
        int block_size;
        std::int32_t space;
        int data_length;
        int room;
    } cases[] = {
        {9216, 1474048 - 3 * 9216, 1000, 9216 - 1006},  // room to spare: a whole track
        {9216, 8704, 1000, 8704 - 1006},                // on the short last track
        {9216, 8704, 8698, 0},                          // that track already full
        {32768, 40000 + 5000, 4994, 32768 - 5000},
        {32768, 1200 + 5000, 4994, 1200},               // a nearly full file-mode disk
        {9216, 100, 1000, 0},                           // never negative
    };
    for (const auto& c : cases)
        EXPECT_EQ(resumed_block_room(c.block_size, c.space, c.data_length), c.room) << c.space << " " << c.data_length;
}

TEST(AppendResume, BlockOnTheShortLastTrackKeepsToItsSize) {
    // The earlier run's last block: 1000 data bytes in logical track T of a
    // full 1.44 MB raw disk, which holds 8704 bytes.
    block_state blocks;
    blocks.block_size = 9216;
    const auto earlier = make_block(1000, true);
    std::copy(earlier.begin(), earlier.end(), blocks.block_buffer.begin());
    blocks.disk_bytes = 159u * 9216;

    resume_disk d;
    disk_port port = {
        .context = &d,
        .next_disk = resume_next_disk,
        .write_block = resume_write,
        .finish = resume_finish,
        .catalog_line = resume_catalog,
        .disk_number = resume_disk_number,
    };

    assembler_resume(blocks, 8704);
    EXPECT_EQ(blocks.block_room, 8704 - 1006);
    const auto big = stored_record(8186);
    const std::vector<std::uint8_t> end_record = stream_kit::end_record(0);
    EXPECT_FALSE(assembler_add(blocks, port, big.data()));
    EXPECT_TRUE(assembler_add(blocks, port, end_record.data()));

    ASSERT_GE(d.written.size(), 2u);
    const auto& first = d.written[0];
    EXPECT_EQ(first.size(), 8704u);  // not a whole track: the missing sector's bytes would be lost
    EXPECT_FALSE(block::last_block(first.data()));
    EXPECT_EQ(block::first_record(first.data()), block::first_record(earlier.data()));
    // The earlier bytes stay, but for the end record's type.
    std::vector<std::uint8_t> expected(earlier.begin() + BLOCK_HEADER_SIZE, earlier.end());
    expected[1000 - 3] = REC_APPENDED;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first.begin() + BLOCK_HEADER_SIZE));
    // The disk is full after it: the next disk is asked for at once.
    ASSERT_EQ(d.suffixes.size(), 1u);
    EXPECT_EQ(d.written[1].size(), static_cast<std::size_t>(8186 + 6 + 8 - (8704 - 1006) + BLOCK_HEADER_SIZE));
    EXPECT_TRUE(block::last_block(d.written[1].data()));
}

}  // namespace
