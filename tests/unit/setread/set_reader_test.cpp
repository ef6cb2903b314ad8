// The set reader with hooks that record what it shows and answer from a
// script, on file-mode disks in drive Q: (a temporary directory whose
// archive file is swapped between prompts): the disk prompt with its word,
// set and sequence checks, restart, what each setting changes, and the
// damage questions and their answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "setread/set_reader.h"
#include "tests/kit/stream_kit.h"
#include "tests/kit/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using namespace setread;
namespace kit = stream_kit;
using kit::bytes;

// One disk: its archive file's number and blocks, and its last-write time.
struct disk_image {
    kit::disk disk;
    std::time_t stamp;
};

struct recorder {
    fs::path root;
    std::deque<disk_image> disks;  // the next one goes in at each disk prompt
    std::deque<char> answers;      // answers to the disk prompts and questions
    std::vector<std::string> prompts;
    std::vector<std::string> notes;
    std::vector<std::string> disks_found;
    std::vector<damage_kind> damage;
    std::vector<std::uint32_t> sets;
    std::vector<std::uint8_t> record_types;
    std::vector<std::uint8_t> first_bytes;  // of each record's payload
    std::uint32_t given_up = 0;
    int lost = 0;

    void insert(const disk_image& d) {
        for (const auto& f : fs::directory_iterator(root)) fs::remove_all(f.path());
        kit::write_archive_file(root, d.disk, d.stamp);
    }
    char answer(const char* keys) {
        if (answers.empty()) return keys[0];
        const char key = answers.front();
        answers.pop_front();
        return key;
    }
};

recorder& rec(void* context) { return *static_cast<recorder*>(context); }

reader_hooks recording_hooks(recorder& r) {
    return {
        .disk = {
        .medium = {.context = &r,
                   .note = [](void* c, const char* text) { rec(c).notes.emplace_back(text); },
                   .fatal = [](void* c, const char* text, APIRET) { rec(c).notes.emplace_back(text); }},
        .ask_for_disk =
            [](void* c, const char* prompt, const char* keys) {
                recorder& r = rec(c);
                r.prompts.push_back(std::string(prompt) + "|" + keys);
                if (r.disks.empty()) throw std::runtime_error("no disk left to insert");
                r.insert(r.disks.front());
                r.disks.pop_front();
                return r.answer(keys);
            },
        .clear_prompt = nullptr,
        .clear_disk_row = nullptr,
        .disk_found = [](void* c, const char* digits, set_stamp) { rec(c).disks_found.emplace_back(digits); },
        .set_taken = [](void* c, set_stamp stamp) {
            rec(c).sets.push_back(static_cast<std::uint32_t>(stamp.date | stamp.time << 16));
        },
        .disk_accepted = nullptr,
        .bytes_read = nullptr,
        .beep = nullptr,
        },
        .records = {
        .context = &r,
        .damage =
            [](void* c, const damage_report& report) {
                rec(c).damage.push_back(report.kind);
                return answer_of_key(rec(c).answer(report.keys));
            },
        .blocks_given_up = [](void* c, std::uint32_t n) { rec(c).given_up += n; },
        .data_lost = [](void* c) { ++rec(c).lost; },
        .realigned = nullptr,
        .take_record =
            [](void* c, std::uint8_t* record) {
                rec(c).record_types.push_back(record::type(record));
                rec(c).first_bytes.push_back(record::payload(record)[0]);
                return record::type(record) == REC_END ? verdict::finished : verdict::go_on;
            },
        },
    };
}

// Disk `number` of a set whose disks hold one block each, a stored record
// of 40 bytes; the last disk (number = count) also the end record.
disk_image set_disk(int number, int count, std::time_t stamp) {
    std::vector<bytes> records;
    for (int i = 1; i <= count; ++i) records.push_back(kit::make_record(REC_STORED, bytes(40, static_cast<std::uint8_t>(i)), false));
    records.push_back(kit::end_record(0));
    kit::layout shape;
    shape.block_data.assign(static_cast<std::size_t>(count - 1), RECORD_HEADER_SIZE + 40);
    shape.block_data.push_back(2 * RECORD_HEADER_SIZE + 40 + 2);
    shape.blocks_per_disk = {1};
    return {kit::assemble(records, shape).disks.at(static_cast<std::size_t>(number - 1)), stamp};
}

disk_image one_record_disk(int number, bool last, std::time_t stamp = 1'000'000'000) {
    return set_disk(number, last ? number : number + 1, stamp);
}

struct reader_fixture : ::testing::Test {
    drive_kit::temp_drive drive{"setread"};
    fs::path root;
    recorder r;
    reader_settings settings;
    bytes block_buffer = bytes(READ_BUFFER_SIZE);
    bytes record_buffer = bytes(RECORD_BUFFER_SIZE);
    set_reader reader;

    void SetUp() override {
        root = drive.map('Q');
        r.root = root;
        settings.drive_letter = 'Q';
        settings.raw = medium::raw_choice::never;
    }
    void TearDown() override {
        release_disk(reader);
    }
    // Reads until the set ends or stops; `more` when a disk was asked for
    // and none was left to insert.
    step_result run() { return run_with(recording_hooks(r)); }
    step_result run_with(const reader_hooks& hooks) {
        start_set_reader(reader, settings, hooks, block_buffer.data(), record_buffer.data());
        step_result s = step_result::more;
        try {
            for (int guard = 0; s == step_result::more && guard < 50; ++guard) s = read_step(reader);
        } catch (const std::runtime_error&) {
            return step_result::more;
        }
        return s;
    }
};

TEST_F(reader_fixture, DisksAreAskedForInOrderWithThePromptWord) {
    std::snprintf(settings.prompt_word, sizeof settings.prompt_word, "%s", "floppy");
    r.disks = {one_record_disk(1, false), one_record_disk(2, true)};
    EXPECT_EQ(run(), step_result::finished);
    const std::vector<std::string> prompts = {"Insert floppy 001 in drive Q: and press Return |\r",
                                              "Insert floppy 002 in drive Q: and press Return |\r"};
    EXPECT_EQ(r.prompts, prompts);
    EXPECT_EQ(r.disks_found, (std::vector<std::string>{"001", "002"}));
    EXPECT_EQ(r.record_types, (bytes{REC_STORED, REC_STORED, REC_END}));
    EXPECT_EQ(r.sets.size(), 1u);  // the first disk gave the set its stamp
    EXPECT_TRUE(r.damage.empty());
    EXPECT_EQ(r.lost, 0);
}

TEST_F(reader_fixture, RecordsJoinAcrossBlocksAndDisksWithShortLastBlocks) {
    // Disks of two blocks and 1000 bytes: each ends with a short block, and
    // records run across block and disk ends.
    std::vector<bytes> records;
    for (int i = 0; i < 20; ++i) records.push_back(kit::make_record(REC_STORED, bytes(MAX_PAYLOAD - i, static_cast<std::uint8_t>(i)), i == 0));
    records.push_back(kit::end_record(0));
    kit::layout shape;
    shape.disk_space = {2 * FILE_BLOCK_SIZE + 1000};
    const kit::built_set set = kit::assemble(records, shape);
    ASSERT_EQ(set.disks.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(set.disks[i].blocks.size(), 3u);
        EXPECT_EQ(set.disks[i].blocks.back().size(), 1000u);
    }
    for (const kit::disk& d : set.disks) r.disks.push_back({d, 1'000'000'000});
    EXPECT_EQ(run(), step_result::finished);
    EXPECT_EQ(r.disks_found, (std::vector<std::string>{"001", "002", "003"}));
    bytes types(20, REC_STORED);
    types.push_back(REC_END);
    EXPECT_EQ(r.record_types, types);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(r.first_bytes[i], i);
    EXPECT_TRUE(r.damage.empty());
}

TEST_F(reader_fixture, SetAndSequenceChecksOfferARestart) {
    struct restart_case {
        disk_image wrong;
        const char* note;
    };
    const restart_case cases[] = {
        {one_record_disk(3, true), "Disk out of sequence"},
        {one_record_disk(1, true, 1'100'000'000), "Wrong ZARNSAV set"},
    };
    for (const restart_case& c : cases) {
        r = recorder{};
        r.root = root;
        // Disk 001, then the wrong disk for 002 (declined, then taken with R).
        r.disks = {one_record_disk(1, false), c.wrong, c.wrong};
        r.answers = {'\r', '\r', 'r'};
        EXPECT_EQ(run(), step_result::finished) << c.note;
        EXPECT_EQ(r.notes, std::vector<std::string>{c.note});
        ASSERT_EQ(r.prompts.size(), 3u);
        EXPECT_EQ(r.prompts[2], "Insert disk 002 in drive Q: and press Return or R to restart from this disk|\rr");
        EXPECT_EQ(r.sets.size(), 2u) << "the restart takes the set anew";
        EXPECT_EQ(r.lost, 1) << "the restart gives the open record up";
        release_disk(reader);
    }
}

TEST_F(reader_fixture, RawOnlyRefusesAFileModeDisk) {
    settings.raw = medium::raw_choice::only;
    r.disks = {one_record_disk(1, true)};
    EXPECT_EQ(run(), step_result::more);  // asked for again
    EXPECT_EQ(r.notes, std::vector<std::string>{"Not an ZARNSAV disk"});
    EXPECT_EQ(r.prompts.size(), 2u);
}

TEST_F(reader_fixture, GoTakesTheFirstDiskWithoutAPrompt) {
    settings.go = true;
    r.insert(one_record_disk(1, true));
    EXPECT_EQ(run(), step_result::finished);
    EXPECT_TRUE(r.prompts.empty());
}

TEST_F(reader_fixture, DamageIsPutToTheProgramAndItsAnswerSteersTheReader) {
    struct damage_case {
        bool bad_size;  // else a bad block CRC
        char answer;
        std::vector<damage_kind> asked;
        std::uint32_t given_up;
        std::size_t records;  // records taken before the end
    };
    const damage_case cases[] = {
        {true, 's', {damage_kind::read_error}, 1, 9},
        {true, 'n', {damage_kind::read_error}, 3, 4},
        {false, 'i', {damage_kind::block_crc}, 0, 13},
        {false, 's', {damage_kind::block_crc}, 0, 9},
        {false, 'n', {damage_kind::block_crc}, 2, 4},
    };
    for (const damage_case& c : cases) {
        r = recorder{};
        r.root = root;
        // Three full blocks of four stored records each, then one record
        // and the end record; the second block is damaged.
        std::vector<bytes> records;
        for (int block = 0; block < 3; ++block)
            for (int i = 0; i < 4; ++i) records.push_back(kit::make_record(REC_STORED, bytes(i < 3 ? MAX_PAYLOAD : MAX_PAYLOAD - 6, 'x'), false));
        records.push_back(kit::make_record(REC_STORED, bytes(50, 'y'), false));
        records.push_back(kit::end_record(0));
        disk_image d{kit::assemble(records).disks.at(0), 1'000'000'000};
        ASSERT_EQ(d.disk.blocks.size(), 4u);
        if (c.bad_size) kit::set_data_length(d.disk.blocks[1], 100);
        else kit::flip_block_crc(d.disk.blocks[1]);
        r.disks = {d};
        r.answers = {'\r', c.answer};
        const step_result s = run();
        EXPECT_EQ(r.damage, c.asked) << c.answer;
        EXPECT_EQ(r.given_up, c.given_up) << c.answer;
        const std::size_t stored = static_cast<std::size_t>(
            std::count(r.record_types.begin(), r.record_types.end(), REC_STORED));
        EXPECT_EQ(stored, c.records) << c.bad_size << c.answer;
        if (c.answer == 'n') {
            EXPECT_EQ(s, step_result::more) << "the next disk is asked for";
        } else {
            EXPECT_EQ(s, step_result::finished);
        }
        release_disk(reader);
    }
}

TEST_F(reader_fixture, RecordDamageQuestionsAndAbort) {
    const bytes good = kit::make_record(REC_STORED, bytes(10, 'z'), true);
    const bytes bad_marker = kit::with_marker(good, 0x12);
    const bytes old_marker = kit::with_marker(good, OLD_VERSION_MARKER);
    bytes bad_crc = good;
    bad_crc[0] ^= 1;
    struct record_case {
        bytes record;
        damage_kind asked;
    };
    const record_case cases[] = {{bad_marker, damage_kind::record_header},
                                 {old_marker, damage_kind::old_version_record},
                                 {bad_crc, damage_kind::record_crc}};
    for (const record_case& c : cases) {
        r = recorder{};
        r.root = root;
        // The end record after the damaged one is never reached.
        r.disks = {{kit::assemble({c.record, kit::end_record(0)}).disks.at(0), 1'000'000'000}};
        // Abort; the older format's question offers Return only, which
        // leaves the disk (here the last: the set ends).
        const bool old = c.asked == damage_kind::old_version_record;
        r.answers = {'\r', old ? '\r' : 'a'};
        EXPECT_EQ(run(), old ? step_result::finished : step_result::stopped);
        EXPECT_EQ(r.damage, std::vector<damage_kind>{c.asked});
        EXPECT_TRUE(r.record_types.empty());
        release_disk(reader);
    }
}

}  // namespace

namespace {

// Each disk in a directory of its own under root; ZARN_DRIVE_Q lists them in
// the order given.
std::vector<std::string> media_list(const fs::path& root, const std::vector<disk_image>& disks) {
    std::vector<std::string> dirs;
    for (const disk_image& d : disks) {
        const fs::path dir = root / ("medium" + std::to_string(dirs.size()));
        fs::create_directory(dir);
        kit::write_archive_file(dir, d.disk, d.stamp);
        dirs.push_back(dir.string());
    }
    std::string value;
    for (const std::string& d : dirs) value += (value.empty() ? "" : ":") + d;
    setenv("ZARN_DRIVE_Q", value.c_str(), 1);
    return dirs;
}

std::vector<std::string> taken_media;

}  // namespace

// A shuffled list holding a set and another set's first disk: every disk of
// the set whose disk 001 comes first is taken in order without a prompt,
// and the media tried on the way leave no trace on the screen.
TEST_F(reader_fixture, AListOfMediaIsReadInTheSetsOrder) {
    const std::time_t other_set = 1'100'000'000;
    const std::vector<std::string> dirs =
        media_list(root, {one_record_disk(3, true), set_disk(1, 2, other_set), one_record_disk(1, false),
                          one_record_disk(2, false)});
    const auto run_with_list = [&] {
        taken_media.clear();
        reader_hooks hooks = recording_hooks(r);
        hooks.disk.medium_taken = [](void*, const char* text) { taken_media.emplace_back(text); };
        return run_with(hooks);
    };
    // The other set's disk 001 stands before this set's: that set is read.
    EXPECT_EQ(run_with_list(), step_result::more);  // its disk 002 is in no medium: the prompt
    EXPECT_EQ(r.disks_found, (std::vector<std::string>{"001"}));
    EXPECT_EQ(taken_media, (std::vector<std::string>{"Drive Q: " + dirs[1]}));
    EXPECT_EQ(r.prompts, (std::vector<std::string>{"Insert disk 002 in drive Q: and press Return |\r"}));

    release_disk(reader);
    r = recorder{};
    r.root = root;
    fs::remove_all(dirs[1]);  // now only this set's disks, shuffled
    EXPECT_EQ(run_with_list(), step_result::finished);
    EXPECT_TRUE(r.prompts.empty());
    EXPECT_EQ(r.disks_found, (std::vector<std::string>{"001", "002", "003"}));
    EXPECT_EQ(taken_media, (std::vector<std::string>{"Drive Q: " + dirs[2], "Drive Q: " + dirs[3],
                                                     "Drive Q: " + dirs[0]}));
    EXPECT_EQ(r.record_types, (bytes{REC_STORED, REC_STORED, REC_STORED, REC_END}));
}
