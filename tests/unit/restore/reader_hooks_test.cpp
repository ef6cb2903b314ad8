// The set reader with the restore program's hooks on a file-mode disk in
// drive Q:, mapped to a temporary directory: blocks delivered in order, the
// error prompts, their answers and counts, and the end of the set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "restore/stream_parser.h"
#include "test_support.h"

namespace {

using namespace restore;
using namespace restore_test;
using setread::fetch_block;
using setread::fetch_result;
using setread::READ_BUFFER_SIZE;
namespace fs = std::filesystem;

// One data block: header and data, with the CRC of the data unless damaged.
// In file mode every block but the last of a disk is READ_BUFFER_SIZE bytes.
bytes make_block(const bytes& data, std::uint16_t first_record, bool last, bool damaged_crc) {
    bytes b;
    put16(b, static_cast<std::uint16_t>(crc_of(data) ^ (damaged_crc ? 0x5555 : 0)));
    put16(b, static_cast<std::uint16_t>(data.size()));
    put16(b, static_cast<std::uint16_t>(first_record | (last ? LAST_BLOCK : 0)));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

struct disk_fixture : ::testing::Test {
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
        char pattern[] = "/tmp/zarn-reader-XXXXXX";
        root = mkdtemp(pattern);
        setenv("ZARN_DRIVE_Q", root.c_str(), 1);
        options.drive_letter = 'Q';
        options.raw_choice = RAW_NEVER;
        options.go = true;
        screen.prompt_limit = 20;
    }
    void TearDown() override {
        setread::release_disk(reader);
        fs::remove_all(root);
        unsetenv("ZARN_DRIVE_Q");
    }
    void write_disk(const std::vector<bytes>& blocks) {
        std::ofstream out(root / "ZARNPACK.001", std::ios::binary);
        for (const bytes& b : blocks) out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    void start() {
        parser = restore::stream_parser{};
        parser.ui = &recording_ui();
        parser.results = &results;
        restore::start_restore_reading(parser, reader, options, read_buffer.data(), record_buffer.data());
    }
};

TEST_F(disk_fixture, SkippedLastBlockOfTheSetEndsTheSet) {
    write_disk({make_block(bytes(READ_BUFFER_SIZE - 6, 'a'), 6, false, false), make_block(bytes(50, 'b'), 6, true, true)});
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
        bytes failing = make_block(bytes(READ_BUFFER_SIZE - 6, 'b'), 6, false, !c.read_error);
        if (c.read_error) put_u16(failing.data() + 2, 100);  // data_length does not match
        write_disk({make_block(bytes(READ_BUFFER_SIZE - 6, 'a'), 6, false, false), failing,
                    make_block(bytes(READ_BUFFER_SIZE - 6, 'c'), 6, false, false),
                    make_block(bytes(50, 'd'), 6, true, false)});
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
    write_disk({make_block(bytes(50, 'b'), 6, true, false)});
    options.raw_choice = RAW_DETECT;  // the raw test runs and finds a file system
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
