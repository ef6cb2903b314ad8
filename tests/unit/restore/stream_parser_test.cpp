// The set reader with the restore program's hooks, fed with synthetic blocks: records joined across block
// ends (headers split too), resynchronisation at first_record, the record
// prompts and their answers, the password test, end and append records.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "restore/stream_parser.h"
#include "recording_screen.h"
#include "tests/kit/stream_kit.h"

namespace {

using namespace restore;
using namespace restore_test;
using namespace stream_kit;
using setread::step_result;

// What the parser handed to its entry sink, by entry name.
struct entry_events {
    std::vector<std::string> begun;
    std::map<std::string, bytes> data;
    std::map<std::string, bytes> eas;
    std::vector<std::uint16_t> ends;
    int data_lost = 0;  // give-ups the sink heard of
    std::string current;
    int drop_after_begin = 0;  // begin_file's answer
};

int events_take_ea(void* context, const std::uint8_t* b, std::uint32_t n, std::uint32_t& ea_remaining);

int events_write(void* context, const std::uint8_t* b, std::uint32_t n) {
    auto& e = *static_cast<entry_events*>(context);
    e.data[e.current].insert(e.data[e.current].end(), b, b + n);
    return 0;
}

int events_take_ea(void* context, const std::uint8_t* b, std::uint32_t n, std::uint32_t& ea_remaining) {
    auto& e = *static_cast<entry_events*>(context);
    const std::uint32_t take = std::min(ea_remaining, n);
    e.eas[e.current].insert(e.eas[e.current].end(), b, b + take);
    if (ea_remaining > n) {
        ea_remaining -= n;
        return 0;
    }
    ea_remaining = 0;
    return n > take ? events_write(context, b + take, n - take) : 0;
}

int events_begin(void* context, const std::uint8_t* r, std::uint32_t& ea_remaining) {
    auto& e = *static_cast<entry_events*>(context);
    const std::uint8_t* payload = record::payload(r);
    e.current = entry::name(payload);
    e.begun.push_back(e.current);
    ea_remaining = 0;
    if (e.drop_after_begin) return 1;
    const std::uint8_t type = record::type(r);
    if (type == REC_DIR || type == REC_EMPTY_FILE) return 0;
    const std::uint32_t ea_start = ENTRY_HEADER_SIZE + entry::name_length(payload);
    ea_remaining = get_u32(payload + ea_start);
    return events_take_ea(context, payload + ea_start, record::payload_length(r) - ea_start, ea_remaining);
}

void events_end(void* context, std::uint16_t crc) { static_cast<entry_events*>(context)->ends.push_back(crc); }
void events_data_lost(void* context) { ++static_cast<entry_events*>(context)->data_lost; }

struct parser_fixture {
    screen_record screen;
    screen_guard guard{screen};
    restore_options options;
    run_results results;
    setread::set_reader reader;
    restore::stream_parser parser;
    std::unique_ptr<decoder_state> decoder = create_decoder_state();
    bytes block_buffer = bytes(setread::READ_BUFFER_SIZE);
    bytes record_buffer = bytes(RECORD_BUFFER_SIZE);
    std::uint8_t password[PASSWORD_MAX + 1] = {};
    entry_events events;

    parser_fixture() {
        parser.ui = &recording_ui();
        parser.results = &results;
        parser.password = password;
        parser.decoder = decoder.get();
        parser.sink.context = &events;
        parser.sink.begin_file = events_begin;
        parser.sink.take_ea_bytes = events_take_ea;
        parser.sink.write_file_data = events_write;
        parser.sink.end_file = events_end;
        parser.sink.data_lost = events_data_lost;
        restore::start_restore_reading(parser, reader, options, block_buffer.data(), record_buffer.data());
        std::memcpy(reader.found.digits, "001", 4);
        reader.bytes_left_on_disk = 100000;
    }

    // Feeds the blocks in order; stops at the first result other than more.
    step_result feed(const std::vector<bytes>& blocks) {
        for (const bytes& b : blocks) {
            const step_result r = setread::join_block(reader, b.data());
            if (r != step_result::more) return r;
        }
        return step_result::more;
    }
};

bytes pattern_bytes(std::size_t n, std::uint8_t seed) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

// The blocks the backup program makes of the records, with blocks of the
// given data sizes (the last repeats).
std::vector<bytes> cut_blocks(const std::vector<bytes>& records, const std::vector<std::uint32_t>& sizes) {
    layout shape;
    shape.block_data = sizes;
    return assemble(records, shape).blocks();
}

// One record in a set of its own: the end record after it, which the
// reader never reaches when the record is refused.
std::vector<bytes> alone(const bytes& record) { return {record, end_record(0)}; }

// A file entry: header record with the empty EA part and the first data,
// continuation records with the rest.
std::vector<bytes> file_records(const std::string& name, const bytes& data, std::uint16_t prev_crc,
                                std::size_t first_chunk, std::size_t chunk) {
    std::vector<bytes> out;
    const std::size_t first = std::min(first_chunk, data.size());
    out.push_back(make_record(REC_STORED,
                              entry_payload({name, static_cast<std::uint32_t>(data.size()), prev_crc},
                                            concat(empty_ea_part(), bytes(data.begin(), data.begin() + first))),
                              true));
    for (std::size_t at = first; at < data.size(); at += chunk) {
        const std::size_t n = std::min(chunk, data.size() - at);
        out.push_back(make_record(REC_STORED, bytes(data.begin() + at, data.begin() + at + n), false));
    }
    return out;
}

// Two file entries in a row, the second naming the first's CRC, and the
// end record naming the second's.
std::vector<bytes> two_files(const std::string& name_a, const bytes& a, std::size_t first_a, std::size_t chunk_a,
                             const std::string& name_b, const bytes& b, std::size_t first_b, std::size_t chunk_b) {
    std::vector<bytes> records = file_records(name_a, a, 0, first_a, chunk_a);
    const auto more = file_records(name_b, b, crc_of(a), first_b, chunk_b);
    records.insert(records.end(), more.begin(), more.end());
    records.push_back(end_record(crc_of(b)));
    return records;
}

TEST(StreamParser, RecordsJoinAcrossBlocksWithHeadersSplitAtEveryPoint) {
    const bytes a = pattern_bytes(300, 1);
    const bytes b = pattern_bytes(50, 7);
    const std::vector<bytes> records = two_files("C:\\A", a, 100, 120, "C:\\B", b, 10, 40);
    const std::size_t first_size = records[0].size();

    // The second record's header starts 1 to 5 bytes before a block end.
    for (std::uint32_t before_end = 1; before_end <= 5; ++before_end) {
        parser_fixture f;
        const auto blocks = cut_blocks(records, {static_cast<std::uint32_t>(first_size + before_end), 37});
        EXPECT_EQ(f.feed(blocks), step_result::finished) << before_end;
        EXPECT_EQ(f.events.data["C:\\A"], a) << before_end;
        EXPECT_EQ(f.events.data["C:\\B"], b) << before_end;
        EXPECT_EQ(f.events.ends, std::vector<std::uint16_t>{crc_of(b)});
        EXPECT_TRUE(f.screen.prompts.empty());
    }
}

TEST(StreamParser, HeaderSplitTwoAndFourAcrossADiskEndAfterRemount) {
    // Across a disk the parser sees the same thing as across a block: its
    // state carries over while the reader mounts the next disk.
    const bytes a = pattern_bytes(64, 3);
    std::vector<bytes> records = file_records("C:\\X", a, 0, 20, 44);
    records.push_back(end_record(crc_of(a)));
    parser_fixture f;
    const auto blocks = cut_blocks(records, {static_cast<std::uint32_t>(records[0].size() + 2), 4, 500});
    ASSERT_EQ(f.feed({blocks[0]}), step_result::more);
    f.reader.bytes_left_on_disk = 0;  // the disk ends here
    ASSERT_EQ(f.feed({blocks[1], blocks[2]}), step_result::finished);
    EXPECT_EQ(f.events.data["C:\\X"], a);
}

TEST(StreamParser, RecordOfPayloadZeroIsCompleteWithItsHeader) {
    const bytes a = pattern_bytes(10, 3);
    std::vector<bytes> records = file_records("C:\\Z", a, 0, 10, 10);
    records.push_back(make_record(REC_STORED, {}, false));
    records.push_back(end_record(crc_of(a)));
    parser_fixture f;
    const auto blocks = cut_blocks(records, {static_cast<std::uint32_t>(records[0].size() + 3), 3, 100});
    EXPECT_EQ(f.feed(blocks), step_result::finished);
    EXPECT_EQ(f.events.data["C:\\Z"], a);
}

TEST(StreamParser, EaPartContinuesInLaterRecordsAndBlocks) {
    bytes ea;
    put32(ea, 30);
    for (int i = 0; i < 26; ++i) ea.push_back(static_cast<std::uint8_t>(0x40 + i));
    const bytes data = pattern_bytes(20, 9);
    std::vector<bytes> records;
    records.push_back(make_record(REC_STORED, entry_payload({"C:\\E", 20}, bytes(ea.begin(), ea.begin() + 10)), true));
    records.push_back(make_record(REC_STORED, bytes(ea.begin() + 10, ea.begin() + 25), false));
    records.push_back(make_record(REC_STORED, concat(bytes(ea.begin() + 25, ea.end()), data), false));
    records.push_back(end_record(crc_of(data)));
    parser_fixture f;
    EXPECT_EQ(f.feed(cut_blocks(records, {17})), step_result::finished);
    EXPECT_EQ(f.events.eas["C:\\E"], ea);
    EXPECT_EQ(f.events.data["C:\\E"], data);
}

TEST(StreamParser, ResyncSkipsBlocksWithoutFirstRecordAndContinuations) {
    const bytes a = pattern_bytes(3000, 1);
    const bytes b = pattern_bytes(40, 2);
    const std::vector<bytes> records = two_files("C:\\LONG", a, 100, 1000, "C:\\NEXT", b, 40, 40);
    const auto blocks = cut_blocks(records, {200});
    ASSERT_GT(blocks.size(), 10u);

    parser_fixture f;
    f.reader.resync_pending = true;  // as after a skipped block
    // Enter at the third block: mid-way through the first record of data.
    std::vector<bytes> from_third(blocks.begin() + 2, blocks.end());
    EXPECT_EQ(block::first_record(from_third[0].data()), 0);
    EXPECT_EQ(f.feed(from_third), step_result::finished);
    EXPECT_EQ(f.events.begun, std::vector<std::string>{"C:\\NEXT"});
    EXPECT_EQ(f.events.data["C:\\NEXT"], b);
    EXPECT_EQ(f.events.data.count("C:\\LONG"), 0u);
    EXPECT_FALSE(f.reader.resync_pending);
}

TEST(StreamParser, RecordAtFirstRecordIsJoinedAcrossBlocksAfterAResync) {
    // The header record of C:\NEXT begins in the block entered after the
    // resync and ends two blocks later, split inside its header too.
    const bytes a = pattern_bytes(300, 1);
    const bytes b = pattern_bytes(700, 2);
    const std::vector<bytes> records = two_files("C:\\LONG", a, 300, 300, "C:\\NEXT", b, 700, 700);
    const std::uint32_t second_start = static_cast<std::uint32_t>(records[0].size());
    for (const std::uint32_t into : {1u, 3u, 6u, 40u}) {
        // The entered block holds the last 100 bytes of C:\LONG and the
        // first `into` bytes of C:\NEXT; blocks of 400 bytes follow.
        const auto blocks = cut_blocks(records, {second_start - 100, 100 + into, 400});
        ASSERT_GE(blocks.size(), 4u);
        parser_fixture f;
        f.reader.resync_pending = true;
        std::vector<bytes> from_second(blocks.begin() + 1, blocks.end());
        ASSERT_EQ(block::first_record(from_second[0].data()), BLOCK_HEADER_SIZE + 100) << into;
        EXPECT_EQ(f.feed(from_second), step_result::finished) << into;
        EXPECT_EQ(f.events.begun, std::vector<std::string>{"C:\\NEXT"}) << into;
        EXPECT_EQ(f.events.data["C:\\NEXT"], b) << into;
        EXPECT_TRUE(f.screen.prompts.empty()) << into;
    }
}

TEST(StreamParser, FirstRecordInsideTheBlockHeaderIsNoEntryPoint) {
    const bytes a = pattern_bytes(10, 1);
    std::vector<bytes> records = file_records("C:\\A", a, 0, 10, 10);
    records.push_back(end_record(crc_of(a)));
    auto blocks = cut_blocks(records, {1000});
    block::set_first_record(blocks[0].data(), 3, true);  // damaged, CRC ignored
    parser_fixture f;
    f.reader.resync_pending = true;
    EXPECT_EQ(f.feed(blocks), step_result::more);
    EXPECT_TRUE(f.events.begun.empty());
    EXPECT_TRUE(f.reader.resync_pending);
}

struct crc_prompt_case {
    char answer;
    step_result result;
    bool data_delivered;
    bool resync;
    bool rest_of_disk_dropped;
    std::uint32_t block_errors;  // the damaged record, and with n the 4 blocks left on the disk
};

TEST(StreamParser, RecordCrcErrorAnswers) {
    const crc_prompt_case cases[] = {
        {'i', step_result::finished, true, false, false, 1},
        {'s', step_result::more, false, true, false, 1},
        {'n', step_result::more, false, true, true, 5},
        {'a', step_result::stopped, false, false, false, 1},
    };
    for (const crc_prompt_case& c : cases) {
        const bytes a = pattern_bytes(50, 5);
        std::vector<bytes> records = file_records("C:\\A", a, 0, 20, 30);
        records[1][RECORD_HEADER_SIZE + 3] ^= 0xFF;  // damage the continuation's payload
        bytes damaged = a;
        damaged[20 + 3] ^= 0xFF;
        records.push_back(end_record(crc_of(damaged)));
        parser_fixture f;
        f.screen.answers.push_back(c.answer);
        EXPECT_EQ(f.feed(cut_blocks(records, {1000})), c.result) << c.answer;
        ASSERT_EQ(f.screen.prompts.size(), 1u);
        EXPECT_EQ(f.screen.prompts[0], "Invalid data CRC - Abort, Ignore, Skip to next file, Next floppy");
        EXPECT_EQ(f.screen.log, std::vector<std::string>{
                                    std::string("001:Invalid data CRC - Abort, Ignore, Skip to next file, Next floppy - ") +
                                    c.answer});
        EXPECT_EQ(f.results.block_errors, c.block_errors) << c.answer;
        EXPECT_EQ(f.screen.block_errors_shown, c.block_errors) << c.answer;
        EXPECT_EQ(f.events.data["C:\\A"] == damaged, c.data_delivered) << c.answer;
        EXPECT_EQ(f.reader.resync_pending, c.resync) << c.answer;
        EXPECT_EQ(f.events.data_lost, c.resync ? 1 : 0) << c.answer;  // a give-up, told to the sink
        EXPECT_EQ(f.reader.bytes_left_on_disk == 0, c.rest_of_disk_dropped) << c.answer;
        if (c.answer == 'a') {
            EXPECT_STREQ(f.results.abort_text, "Invalid data block - Aborted");
        }
    }
}

TEST(StreamParser, InvalidRecordHeaderPrompts) {
    struct header_case {
        bytes record;
        const char* prompt;
    };
    const header_case cases[] = {
        {make_record('q', bytes(4), true), "Invalid data block - Abort, Skip to next file, Next floppy"},
        {with_marker(make_record(REC_STORED, bytes(4), true), 0x12), "Invalid data block - Abort, Skip to next file, Next floppy"},
        {with_marker(make_record(REC_STORED, bytes(4), true), OLD_VERSION_MARKER),
         "Zarnsav 1.4 disk - insert new disk and press Return"},
    };
    for (const header_case& c : cases) {
        parser_fixture f;
        f.screen.answers.push_back('s');
        EXPECT_EQ(f.feed(cut_blocks(alone(c.record), {100})), step_result::more);
        ASSERT_EQ(f.screen.prompts.size(), 1u);
        EXPECT_EQ(f.screen.prompts[0], c.prompt);
        EXPECT_TRUE(f.reader.resync_pending);
        EXPECT_TRUE(f.events.begun.empty());
    }
    // A payload length above the largest payload is damage as well.
    // (The assembler takes a record by its length: the field is changed in
    // the block it made.)
    layout shape;
    shape.block_data = {100};
    built_set too_long = assemble(alone(make_record(REC_STORED, bytes(4), false)), shape);
    patch_record_length(too_long, 0, MAX_PAYLOAD + 1);
    parser_fixture f;
    f.screen.answers.push_back('a');
    EXPECT_EQ(f.feed(too_long.blocks()), step_result::stopped);
    EXPECT_STREQ(f.results.abort_text, "Invalid data block - Aborted");
    EXPECT_EQ(f.results.block_errors, 1u);
}

TEST(StreamParser, OldVersionMarkerDropsTheRestOfTheDisk) {
    parser_fixture f;
    EXPECT_EQ(f.feed(cut_blocks(alone(with_marker(make_record(REC_STORED, bytes(4), true), OLD_VERSION_MARKER)), {100})),
              step_result::more);
    EXPECT_EQ(f.reader.bytes_left_on_disk, 0);
    EXPECT_EQ(f.results.block_errors, 4u);  // the blocks left on the disk are given up
    EXPECT_EQ(f.events.data_lost, 1);
    EXPECT_TRUE(f.screen.log.empty());
}

TEST(StreamParser, DecompressionErrorAfterGoodCrc) {
    const bytes payload = entry_payload({"C:\\BAD", 10}, bytes{0x07, 0xFF});  // content starts with 7: not LZW
    parser_fixture f;
    f.screen.answers.push_back('s');
    EXPECT_EQ(f.feed(cut_blocks(alone(make_record(REC_COMPRESSED, payload, true)), {200})), step_result::more);
    ASSERT_EQ(f.screen.prompts.size(), 1u);
    EXPECT_EQ(f.screen.prompts[0], "Decompression error - Abort, Skip to next file, Next floppy");
    EXPECT_EQ(f.results.block_errors, 1u);
    EXPECT_TRUE(f.reader.resync_pending);

    parser_fixture g;
    g.screen.answers.push_back('a');
    EXPECT_EQ(g.feed(cut_blocks(alone(make_record(REC_COMPRESSED, payload, true)), {200})), step_result::stopped);
    EXPECT_STREQ(g.results.abort_text, "Decompression error - Aborted");
}

TEST(StreamParser, PackedRecordsAreExpandedBeforeTheSink) {
    // 'A' then a run of 99 more: 0x41, 0x90, 0x63.
    bytes content = concat(empty_ea_part(), bytes{0x41, 0x90, 0x63});
    std::vector<bytes> records{make_record(REC_PACKED, entry_payload({"C:\\P", 100}, content), true)};
    records.push_back(end_record(crc_of(bytes(100, 0x41))));
    parser_fixture f;
    EXPECT_EQ(f.feed(cut_blocks(records, {500})), step_result::finished);
    EXPECT_EQ(f.events.data["C:\\P"], bytes(100, 0x41));
}

TEST(StreamParser, PasswordRecordIsTested) {
    std::uint8_t scrambled[PASSWORD_MAX + 1] = {0x11, 0x22, 0x33, 0};
    const bytes good{0x11, 0x22, 0x33, 0};
    struct password_case {
        bytes payload;
        bool given;
        step_result result;
    };
    const password_case cases[] = {
        {good, true, step_result::finished},
        {bytes{0x11, 0x22, 0x34, 0}, true, step_result::stopped},
        {good, false, step_result::stopped},               // the backup has one, none given
        {bytes{0x11, 0x22, 0x33}, true, step_result::stopped},  // no terminating zero
    };
    for (const password_case& c : cases) {
        parser_fixture f;
        if (c.given) std::memcpy(f.password, scrambled, sizeof scrambled);
        const bytes a = pattern_bytes(5, 1);
        std::vector<bytes> records = file_records("C:\\A", a, 0, 5, 5);
        records.push_back(end_record(crc_of(a)));
        layout shape;
        shape.block_data = {300};
        if (c.payload.back() == 0) {
            // The backup program's password record, before the header record.
            shape.password.assign(c.payload.begin(), c.payload.end() - 1);
        } else {
            // It always ends the text with a zero: a record without one is
            // made here.
            records.insert(records.begin(), make_record(REC_PASSWORD, c.payload, true, 0xBEEF));
        }
        const built_set set = assemble(records, shape);
        ASSERT_EQ(record::type(set.blocks()[0].data() + BLOCK_HEADER_SIZE), REC_PASSWORD);
        EXPECT_EQ(f.feed(set.blocks()), c.result);
        if (c.result == step_result::stopped) {
            EXPECT_STREQ(f.results.abort_text, "Incorrect password supplied");
            EXPECT_TRUE(f.events.begun.empty());
        }
    }
    // A set without a password record is restored whatever /Y says.
    parser_fixture f;
    std::memcpy(f.password, scrambled, sizeof scrambled);
    const bytes a = pattern_bytes(5, 1);
    std::vector<bytes> records = file_records("C:\\A", a, 0, 5, 5);
    records.push_back(end_record(crc_of(a)));
    EXPECT_EQ(f.feed(cut_blocks(records, {300})), step_result::finished);
}

TEST(StreamParser, AppendRecordClosesTheEntryAndParsingGoesOn) {
    const bytes a = pattern_bytes(8, 1);
    const bytes b = pattern_bytes(9, 2);
    layout shape;
    shape.block_data = {64};
    // The earlier run: its end record becomes the append record.
    std::vector<bytes> earlier = file_records("C:\\OLD", a, 0, 8, 8);
    earlier.push_back(end_record(crc_of(a)));
    const std::vector<bytes> earlier_blocks = assemble(earlier, shape).blocks();
    ASSERT_EQ(earlier_blocks.size(), 1u);
    std::vector<bytes> later = file_records("C:\\NEW", b, 0, 9, 9);
    later.push_back(end_record(crc_of(b)));
    built_set set = append(earlier_blocks[0], 100000, later, shape);
    add_after_end(set, make_record(REC_STORED, bytes(3), false));  // after the end: never read
    ASSERT_EQ(record::type(set.stream().data() + earlier[0].size()), REC_APPENDED);
    parser_fixture f;
    EXPECT_EQ(f.feed(set.blocks()), step_result::finished);
    EXPECT_EQ(f.events.ends, (std::vector<std::uint16_t>{crc_of(a), crc_of(b)}));
    EXPECT_EQ(f.events.data["C:\\NEW"], b);
}

TEST(StreamParser, DroppedEntryRecordsWaitForTheNextHeader) {
    const bytes a = pattern_bytes(100, 1);
    std::vector<bytes> records = file_records("C:\\A", a, 0, 10, 30);
    records.push_back(end_record(crc_of(a)));
    parser_fixture f;
    f.events.drop_after_begin = 1;
    EXPECT_EQ(f.feed(cut_blocks(records, {50})), step_result::finished);
    EXPECT_EQ(f.events.data.count("C:\\A"), 0u);
    EXPECT_EQ(f.parser.ea_remaining, 0u);
}

}  // namespace
