// The set reader with the lister's hooks, fed with blocks the backup
// program's assembler made (the stream fixture kit): blocks the disk reader
// gave up and restarts are played as the reader plays them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/format.h"
#include "lister/list_step.h"
#include "setread/reader_internal.h"
#include "tests/kit/stream_kit.h"

namespace {

using namespace lister;
using setread::step_result;
namespace kit = stream_kit;
using kit::bytes;

struct set_entry {
    std::string name;
    std::uint32_t size;
    std::uint16_t date;
    std::uint16_t time;
    std::uint8_t type;
};

// A record whose CRC field does not match its payload.
bytes with_bad_crc(bytes r) {
    record::set_crc(r.data(), static_cast<std::uint16_t>(record::crc(r.data()) ^ 0x5A5A));
    return r;
}

bytes header_record(const set_entry& e, std::size_t data_bytes = 0, bool good_crc = true) {
    bytes tail;
    if (e.type != REC_DIR) tail = kit::empty_ea_part();
    for (std::size_t i = 0; i < data_bytes; ++i) tail.push_back(static_cast<std::uint8_t>(i * 7));
    const bytes r = kit::header_record(e.type, {e.name, e.size, 0, e.date, e.time}, tail);
    return good_crc ? r : with_bad_crc(r);
}

bytes data_record(std::size_t length) {
    bytes p(length);
    for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<std::uint8_t>(i ^ 0x3C);
    return kit::make_record(REC_STORED, p, false);
}

bytes end_record() { return kit::end_record(0, {0x12, 0x34}); }

// The records of a set and where each begins in its stream.
struct stream {
    std::vector<bytes> records;
    std::vector<std::size_t> starts;
    std::size_t size = 0;
    void add(const bytes& record) {
        records.push_back(record);
        starts.push_back(size);
        size += record.size();
    }
};

// The set made of the stream, its blocks cut at the given stream offsets.
kit::built_set assembled(const stream& s, const std::vector<std::size_t>& cuts) {
    kit::layout shape;
    shape.block_data = kit::sizes_between(cuts);
    kit::built_set set = kit::assemble(s.records, shape);
    EXPECT_EQ(set.record_starts, s.starts);
    return set;
}

std::vector<bytes> cut(const stream& s, const std::vector<std::size_t>& cuts) { return assembled(s, cuts).blocks(); }

struct seen_entry {
    std::string name;
    std::uint32_t size;
    std::uint16_t date;
    std::uint16_t time;
    std::uint8_t type;
    std::size_t block;  // index of the block in which the header record ended
    bool operator==(const seen_entry&) const = default;
};

struct fake_reader {
    std::vector<bytes> blocks;
    std::set<std::size_t> dropped;    // blocks the disk reader reports as skipped
    std::set<std::size_t> restarts;   // blocks that start a disk taken as a restart
    std::string answers;              // one per question asked
    std::size_t next = 0;
    std::size_t answered = 0;
    int drops_of_disk = 0;
    std::vector<std::string> questions;
    std::vector<std::string> printed;
    std::vector<seen_entry> entries;
};

fake_reader* g_fake = nullptr;

char fake_ask(std::string_view prompt, std::string_view keys) {
    fake_reader& r = *g_fake;
    r.questions.emplace_back(prompt);
    EXPECT_LT(r.answered, r.answers.size()) << "unexpected question: " << prompt;
    const char answer = r.answered < r.answers.size() ? r.answers[r.answered++] : 'a';
    EXPECT_NE(keys.find(answer), std::string_view::npos);
    return answer;
}

void fake_print(std::string_view line) { g_fake->printed.emplace_back(line); }

void fake_entry(list_run&, const catalog_entry& e) {
    fake_reader& r = *g_fake;
    r.entries.push_back({std::string(e.name), e.size, e.date, e.time, e.type, r.next - 1});
}

struct run_result {
    step_result last;
    int block_errors;
};

// Plays the blocks into the reader as read_step would after fetching them.
run_result run_all(fake_reader& r) {
    g_fake = &r;
    auto run = std::make_unique<list_run>();
    auto block_buffer = std::make_unique<std::uint8_t[]>(setread::READ_BUFFER_SIZE);
    auto record_buffer = std::make_unique<std::uint8_t[]>(RECORD_BUFFER_SIZE);
    run->console = {.ask = fake_ask, .print_line = fake_print, .beep = nullptr};
    run->entry = fake_entry;
    start_listing(*run, lister_settings('A', medium::raw_choice::detect, false), block_buffer.get(),
                  record_buffer.get());
    step_result s = step_result::finished;
    while (r.next < r.blocks.size()) {
        const std::size_t index = r.next++;
        run->reader.bytes_left_on_disk = 1 << 20;
        if (r.dropped.count(index) != 0 || r.restarts.count(index) != 0) setread::give_up_data(run->reader);
        s = step_result::more;
        if (r.dropped.count(index) == 0) s = setread::join_block(run->reader, r.blocks[index].data());
        if (run->reader.bytes_left_on_disk == 0) ++r.drops_of_disk;
        if (s != step_result::more) break;
    }
    if (s == step_result::more) s = step_result::finished;  // the set ends with its blocks
    g_fake = nullptr;
    EXPECT_EQ(r.answered, r.answers.size()) << "answers left unused";
    return {s, run->block_errors};
}

seen_entry seen(const set_entry& e, std::size_t block) {
    return {e.name, e.size, e.date, e.time, e.type, block};
}

const set_entry FILE_A{"C:\\WORK\\A.TXT", 300, 0x5867, 0x6A21, REC_STORED};
const set_entry DIR_B{"C:\\WORK\\SUB", 0, 0x5868, 0x0001, REC_DIR};
const set_entry FILE_C{"C:\\WORK\\SUB\\C.BIN", 9000, 0x5869, 0x8000, REC_COMPRESSED};

TEST(ListStep, HeaderRecordSplitAtEveryPlaceOfItsHeader) {
    // The second entry's record header is cut after k bytes, k = 1 .. 5, and
    // also inside its entry header and its name.
    for (std::size_t k = 1; k <= 24; ++k) {
        SCOPED_TRACE(k);
        stream s;
        s.add(header_record(FILE_A, 300));
        s.add(header_record(DIR_B));
        s.add(end_record());
        fake_reader r;
        r.blocks = cut(s, {s.starts[1] + k});
        const run_result res = run_all(r);
        EXPECT_EQ(res.last, step_result::finished);
        EXPECT_EQ(res.block_errors, 0);
        const std::vector<seen_entry> want = {seen(FILE_A, 0), seen(DIR_B, 1)};
        EXPECT_EQ(r.entries, want);
    }
}

TEST(ListStep, RecordsJoinedAcrossManySmallBlocks) {
    stream s;
    s.add(header_record(FILE_A, 200));
    s.add(header_record(FILE_C, 8100));  // a header record of nearly full size
    s.add(data_record(900));
    s.add(header_record(DIR_B));
    s.add(end_record());
    std::vector<std::size_t> cuts;
    for (std::size_t at = 700; at < s.size; at += 700) cuts.push_back(at);
    fake_reader r;
    r.blocks = cut(s, cuts);
    const run_result res = run_all(r);
    EXPECT_EQ(res.last, step_result::finished);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[1], seen(FILE_C, (s.starts[2] - 1) / 700));
    EXPECT_EQ(r.entries[2].name, DIR_B.name);
}

TEST(ListStep, PasswordAndAppendRecordsArePassedOver) {
    // A run with a password, and a later one appended to it with its own:
    // the stream holds a password record, FILE_A, the earlier end record
    // made an append record, a password record, DIR_B and the end record.
    // The password records' CRC fields are arbitrary.
    kit::layout shape;
    shape.password = "SECR";
    const std::vector<bytes> earlier = kit::assemble({header_record(FILE_A, 10), end_record()}, shape).blocks();
    ASSERT_EQ(earlier.size(), 1u);
    shape.password = "S";
    kit::built_set set = kit::append(earlier[0], 100000, {header_record(DIR_B), end_record()}, shape);
    kit::add_after_end(set, header_record(FILE_C));  // after the end record: never listed
    const bytes all = set.stream();
    std::vector<std::uint8_t> types;
    for (std::size_t at = 0; at < all.size(); at += RECORD_HEADER_SIZE + record::payload_length(all.data() + at))
        types.push_back(record::type(all.data() + at));
    ASSERT_EQ(types, (std::vector<std::uint8_t>{REC_PASSWORD, REC_STORED, REC_APPENDED, REC_PASSWORD, REC_DIR, REC_END,
                                                 REC_COMPRESSED}));
    fake_reader r;
    r.blocks = set.blocks();
    ASSERT_EQ(r.blocks.size(), 1u);
    const run_result res = run_all(r);
    EXPECT_EQ(res.last, step_result::finished);
    EXPECT_EQ(res.block_errors, 0);
    const std::vector<seen_entry> want = {seen(FILE_A, 0), seen(DIR_B, 0)};
    EXPECT_EQ(r.entries, want);
    EXPECT_TRUE(r.questions.empty());
}

TEST(ListStep, RecordCrcErrorAnswers) {
    struct crc_case {
        char answer;
        std::vector<std::string> names;  // listed entries
        int disk_drops;
    };
    const crc_case cases[] = {
        {'i', {FILE_A.name, DIR_B.name, FILE_C.name}, 0},
        // Skip: the rest of block 0 is passed over, block 1 is entered at its
        // first record.
        {'s', {FILE_A.name, FILE_C.name}, 0},
        {'n', {FILE_A.name, FILE_C.name}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        stream s;
        s.add(header_record(FILE_A));
        s.add(header_record(DIR_B, 0, false));
        s.add(data_record(50));
        s.add(header_record(FILE_C));
        s.add(end_record());
        fake_reader r;
        r.blocks = cut(s, {s.starts[3] - 10});
        r.answers = std::string(1, c.answer);
        const run_result res = run_all(r);
        EXPECT_EQ(res.last, step_result::finished);
        EXPECT_EQ(res.block_errors, 1);
        ASSERT_EQ(r.questions.size(), 1u);
        EXPECT_EQ(r.questions[0], "Invalid data CRC - Abort, Ignore, Skip to next file, Next floppy");
        std::vector<std::string> names;
        for (const auto& e : r.entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(r.drops_of_disk, c.disk_drops);
    }
}

TEST(ListStep, AbortAnswersPrintTheAbortMessage) {
    for (bool bad_marker : {false, true}) {
        SCOPED_TRACE(bad_marker);
        stream s;
        bytes bad = header_record(FILE_A, 0, bad_marker);
        if (bad_marker) bad = kit::with_marker(bad, OLD_VERSION_MARKER);
        s.add(bad);
        s.add(end_record());
        fake_reader r;
        r.blocks = cut(s, {});
        r.answers = "a";
        const run_result res = run_all(r);
        EXPECT_EQ(res.last, step_result::stopped);
        EXPECT_EQ(res.block_errors, 1);
        EXPECT_EQ(r.printed, std::vector<std::string>{"Invalid data block - Aborted"});
        EXPECT_TRUE(r.entries.empty());
    }
}

TEST(ListStep, InvalidRecordHeaders) {
    // The damage is done in the blocks: the assembler takes a record by
    // its length.
    struct header_case {
        const char* title;
        void (*damage)(kit::built_set& set, std::size_t index);
    };
    const header_case cases[] = {
        {"marker", [](kit::built_set& set, std::size_t i) { kit::patch_record(set, i, 4, 0xA6); }},
        {"type", [](kit::built_set& set, std::size_t i) { kit::patch_record(set, i, 5, 'z'); }},
        {"length", [](kit::built_set& set, std::size_t i) { kit::patch_record_length(set, i, MAX_PAYLOAD + 1); }},
    };
    for (const auto& c : cases) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (split ? " split" : ""));
            stream s;
            s.add(header_record(FILE_A));
            s.add(data_record(40));
            s.add(header_record(DIR_B));
            s.add(header_record(FILE_C));
            s.add(end_record());
            fake_reader r;
            // Split: the damaged header is completed from the next block
            // before it is tested.
            const std::size_t first_cut = split ? s.starts[1] + 3 : s.starts[1] + 20;
            kit::built_set set = assembled(s, {first_cut, s.starts[3] - 2});
            c.damage(set, 1);
            r.blocks = set.blocks();
            r.answers = "s";
            const run_result res = run_all(r);
            EXPECT_EQ(res.last, step_result::finished);
            EXPECT_EQ(res.block_errors, 1);
            ASSERT_EQ(r.questions.size(), 1u);
            EXPECT_EQ(r.questions[0], "Invalid data block - Abort, Skip to next file, Next floppy");
            // Resynchronised on the first record that begins in a later block.
            ASSERT_FALSE(r.entries.empty());
            EXPECT_EQ(r.entries.front().name, FILE_A.name);
            EXPECT_EQ(r.entries.back().name, FILE_C.name);
        }
    }
}

TEST(ListStep, ResyncPassesOverBlocksWithoutARecordStart) {
    stream s;
    s.add(header_record(FILE_A, 5000));
    s.add(data_record(6000));  // blocks 1 to 3 hold only its middle
    s.add(header_record(DIR_B));
    s.add(end_record());
    fake_reader r;
    r.blocks = cut(s, {s.starts[1] + 1, s.starts[1] + 2000, s.starts[1] + 4000, s.starts[2] - 3});
    r.dropped = {0};  // the disk reader skipped block 0
    ASSERT_EQ(block::first_record(r.blocks[1].data()), 0);
    ASSERT_EQ(block::first_record(r.blocks[2].data()), 0);
    const run_result res = run_all(r);
    EXPECT_EQ(res.last, step_result::finished);
    const std::vector<seen_entry> want = {seen(DIR_B, 4)};
    EXPECT_EQ(r.entries, want);
}

TEST(ListStep, AfterResyncARecordThatRunsIntoTheNextBlockIsJoined) {
    // Block 1 begins inside FILE_A's data and its first record, FILE_C's
    // header record, ends in block 2, whose own first record comes later.
    stream s;
    s.add(header_record(FILE_A, 3000));
    s.add(header_record(FILE_C, 4000));
    s.add(header_record(DIR_B));
    s.add(end_record());
    fake_reader r;
    r.blocks = cut(s, {1000, s.starts[1] + 100});
    r.dropped = {0};
    const run_result res = run_all(r);
    EXPECT_EQ(res.last, step_result::finished);
    const std::vector<seen_entry> want = {seen(FILE_C, 2), seen(DIR_B, 2)};
    EXPECT_EQ(r.entries, want);
}

TEST(ListStep, RestartDropsThePartlyJoinedRecord) {
    stream s;
    s.add(header_record(FILE_A, 2000));
    s.add(header_record(DIR_B));
    s.add(end_record());
    fake_reader r;
    r.blocks = cut(s, {1000});
    // The second block arrives as the first block of a disk taken as a restart.
    r.restarts = {1};
    EXPECT_EQ(run_all(r).last, step_result::finished);
    const std::vector<seen_entry> want = {seen(DIR_B, 1)};
    EXPECT_EQ(r.entries, want);
}

}  // namespace
