// The set reader with the restore program's hooks on a file-mode disk in
// drive Q:, mapped to a temporary directory: blocks delivered in order, the
// error prompts, their answers and counts, and the end of the set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ctime>

#include "restore/stream_parser.h"
#include "recording_screen.h"
#include "tests/kit/stream_kit.h"
#include "tests/kit/temp_drive.h"

namespace {

using namespace restore;
using namespace restore_test;
namespace kit = stream_kit;
using kit::bytes;
using setread::fetch_block;
using setread::fetch_result;
using setread::READ_BUFFER_SIZE;
namespace fs = std::filesystem;

// A disk of `full` blocks of the file-mode size (four stored records each)
// and a last block of 50 bytes, a stored record and the end record.
std::vector<bytes> disk_blocks(int full) {
    std::vector<bytes> records;
    for (int i = 0; i < 4 * full; ++i)
        records.push_back(kit::make_record(REC_STORED, bytes(i % 4 < 3 ? MAX_PAYLOAD : MAX_PAYLOAD - 6, 'a'), false));
    records.push_back(kit::make_record(REC_STORED, bytes(50 - 2 * RECORD_HEADER_SIZE - 2, 'b'), false));
    records.push_back(kit::end_record(0));
    std::vector<bytes> blocks = kit::assemble(records).blocks();
    EXPECT_EQ(blocks.size(), static_cast<std::size_t>(full + 1));
    EXPECT_EQ(blocks.back().size(), 56u);
    return blocks;
}

struct disk_fixture : ::testing::Test {
    drive_kit::temp_drive drive{"reader"};
    fs::path root;
    screen_record screen;
    screen_guard guard{screen};
    restore_options options;
    run_results results;
    bytes read_buffer = bytes(READ_BUFFER_SIZE);
    bytes record_buffer = bytes(RECORD_BUFFER_SIZE);
    setread::set_reader reader;
    restore::stream_parser parser;

    void SetUp() override {
        root = drive.map('Q');
        options.drive_letter = 'Q';
        options.raw_choice = medium::raw_choice::never;
        options.go = true;
        screen.prompt_limit = 20;
    }
    void TearDown() override {
        setread::release_disk(reader);
    }
    void write_disk(const std::vector<bytes>& blocks) { kit::write_archive_file(root, {1, blocks}, std::time(nullptr)); }
    void start() {
        parser = restore::stream_parser{};
        parser.ui = &recording_ui();
        parser.results = &results;
        restore::start_restore_reading(parser, reader, options, read_buffer.data(), record_buffer.data());
    }
};

TEST_F(disk_fixture, SkippedLastBlockOfTheSetEndsTheSet) {
    std::vector<bytes> blocks = disk_blocks(1);
    kit::flip_block_crc(blocks[1]);
    write_disk(blocks);
    start();
    screen.answers = {'s'};
    EXPECT_EQ(fetch_block(reader), fetch_result::block_ready);
    EXPECT_FALSE(reader.resync_pending);
    EXPECT_EQ(fetch_block(reader), fetch_result::block_dropped);
    EXPECT_TRUE(reader.resync_pending);
    EXPECT_EQ(results.block_errors, 1u);
    // The dropped block was the last of the set: no further disk is asked for.
    EXPECT_EQ(fetch_block(reader), fetch_result::end_of_set);
    EXPECT_EQ(screen.prompts,
              std::vector<std::string>{"Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy"});
    EXPECT_EQ(screen.log,
              std::vector<std::string>{"001:Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy - s"});
}

TEST_F(disk_fixture, EveryBlockGivenUpIsCountedAsABlockError) {
    struct give_up_case {
        bool read_error;  // else a CRC error
        char answer;
        std::uint32_t block_errors;
    };
    // Four blocks; the second fails. Skip gives it up; Next floppy the two
    // after it as well.
    const give_up_case cases[] = {{true, 's', 1}, {true, 'n', 3}, {false, 's', 1}, {false, 'n', 3}};
    for (const give_up_case& c : cases) {
        std::vector<bytes> blocks = disk_blocks(3);
        if (c.read_error) kit::set_data_length(blocks[1], 100);  // data_length does not match
        else kit::flip_block_crc(blocks[1]);
        write_disk(blocks);
        results = run_results{};
        screen.answers = {c.answer};
        start();
        EXPECT_EQ(fetch_block(reader), fetch_result::block_ready);
        EXPECT_EQ(fetch_block(reader), fetch_result::block_dropped);
        EXPECT_TRUE(reader.resync_pending);
        EXPECT_EQ(results.block_errors, c.block_errors) << c.read_error << c.answer;
        EXPECT_EQ(screen.block_errors_shown, c.block_errors) << c.read_error << c.answer;
        EXPECT_EQ(reader.bytes_left_on_disk > 0, c.answer == 's');
        setread::release_disk(reader);
    }
}

// Each drive and file step shows a trace number of its own before and one
// after it, so that the last number tells whether a stalled step began or
// ended.
TEST_F(disk_fixture, DriveAndFileStepsShowTraceNumbersBeforeAndAfter) {
    write_disk(disk_blocks(0));
    options.raw_choice = medium::raw_choice::detect;  // the raw test runs and finds a file system
    start();
    EXPECT_EQ(fetch_block(reader), fetch_result::block_ready);
    const auto bracketed = [](const std::vector<unsigned>& traces) {
        if (traces.empty() || traces.size() % 2 != 0) return false;
        for (std::size_t i = 0; i + 1 < traces.size(); i += 2)
            if (traces[i] == traces[i + 1]) return false;
        return true;
    };
    EXPECT_TRUE(bracketed(screen.traces)) << ::testing::PrintToString(screen.traces);
    screen.traces.clear();
    setread::release_disk(reader);
    EXPECT_TRUE(bracketed(screen.traces)) << ::testing::PrintToString(screen.traces);
}

}  // namespace
