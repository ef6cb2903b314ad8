// The set reader with hooks that record what it shows and answer from a
// script, on file-mode disks in drive Q: (a temporary directory whose
// archive file is swapped between prompts): the disk prompt with its word,
// set and sequence checks, restart, what each setting changes, and the
// damage questions and their answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crc.h"
#include "setread/set_reader.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using namespace setread;

// One disk: the archive file's number, its blocks and its last-write time.
struct disk_image {
    int number;
    std::vector<bytes> blocks;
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
    std::uint32_t given_up = 0;
    int lost = 0;

    void insert(const disk_image& d) {
        for (const auto& f : fs::directory_iterator(root)) fs::remove_all(f.path());
        char name[16];
        std::snprintf(name, sizeof name, "ZARNPACK.%03d", d.number);
        const fs::path path = root / name;
        std::ofstream out(path, std::ios::binary);
        for (const bytes& b : d.blocks) out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        out.close();
        const utimbuf times{d.stamp, d.stamp};
        utime(path.c_str(), &times);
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
        .context = &r,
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
        .disk_note = [](void* c, const char* text) { rec(c).notes.emplace_back(text); },
        .disk_found = [](void* c, const char* digits, std::uint16_t, std::uint16_t) { rec(c).disks_found.emplace_back(digits); },
        .set_taken = [](void* c, std::uint32_t stamp) { rec(c).sets.push_back(stamp); },
        .disk_accepted = nullptr,
        .bytes_read = nullptr,
        .beep = nullptr,
        .fatal = [](void* c, const char* text, std::uint32_t) { rec(c).notes.emplace_back(text); },
        .damage =
            [](void* c, const damage_report& report) {
                rec(c).damage.push_back(report.kind);
                return rec(c).answer(report.keys);
            },
        .blocks_given_up = [](void* c, std::uint32_t n) { rec(c).given_up += n; },
        .data_lost = [](void* c) { ++rec(c).lost; },
        .realigned = nullptr,
        .take_record =
            [](void* c, std::uint8_t* record) {
                rec(c).record_types.push_back(record::type(record));
                return record::type(record) == REC_END ? verdict::finished : verdict::go_on;
            },
        .trace_point = nullptr,
        .trace_step = nullptr,
    };
}

bytes record_of(std::uint8_t type, const bytes& payload, bool entry_start) {
    bytes r(RECORD_HEADER_SIZE);
    record::set_crc(r.data(), crc_add(0, payload.data(), static_cast<std::int32_t>(payload.size())));
    record::set_length(r.data(), static_cast<std::uint16_t>(payload.size()), entry_start);
    record::set_marker(r.data(), RECORD_MARKER);
    record::set_type(r.data(), type);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

bytes block_of(const bytes& data, std::uint16_t first_record, bool last) {
    bytes b(BLOCK_HEADER_SIZE);
    block::set_crc(b.data(), crc_add(0, data.data(), static_cast<std::int32_t>(data.size())));
    block::set_data_length(b.data(), static_cast<std::uint16_t>(data.size()));
    block::set_first_record(b.data(), first_record, last);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A disk holding one stored record (and the end record on the last disk).
disk_image one_record_disk(int number, bool last, std::time_t stamp = 1'000'000'000) {
    bytes data = record_of(REC_STORED, bytes(40, static_cast<std::uint8_t>(number)), false);
    if (last) {
        const bytes end = record_of(REC_END, {0, 0}, true);
        data.insert(data.end(), end.begin(), end.end());
    }
    return {number, {block_of(data, BLOCK_HEADER_SIZE, last)}, stamp};
}

struct reader_fixture : ::testing::Test {
    fs::path root;
    recorder r;
    reader_settings settings;
    bytes block_buffer = bytes(READ_BUFFER_SIZE);
    bytes record_buffer = bytes(RECORD_BUFFER_SIZE);
    set_reader reader;

    void SetUp() override {
        char pattern[] = "/tmp/zarn-setread-XXXXXX";
        root = mkdtemp(pattern);
        r.root = root;
        setenv("ZARN_DRIVE_Q", root.c_str(), 1);
        settings.drive_letter = 'Q';
        settings.raw = raw_test::never;
    }
    void TearDown() override {
        release_disk(reader);
        fs::remove_all(root);
        unsetenv("ZARN_DRIVE_Q");
    }
    // Reads until the set ends or stops; `more` when a disk was asked for
    // and none was left to insert.
    step_result run() {
        start_set_reader(reader, settings, recording_hooks(r), block_buffer.data(), record_buffer.data());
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
    settings.raw = raw_test::only;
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
        disk_image d{1, {}, 1'000'000'000};
        bytes full;
        for (int i = 0; i < 4; ++i) {
            const bytes one = record_of(REC_STORED, bytes(i < 3 ? MAX_PAYLOAD : MAX_PAYLOAD - 6, 'x'), false);
            full.insert(full.end(), one.begin(), one.end());
        }
        for (int i = 0; i < 3; ++i) d.blocks.push_back(block_of(full, BLOCK_HEADER_SIZE, false));
        bytes tail = record_of(REC_STORED, bytes(50, 'y'), false);
        const bytes end = record_of(REC_END, {0, 0}, true);
        tail.insert(tail.end(), end.begin(), end.end());
        d.blocks.push_back(block_of(tail, BLOCK_HEADER_SIZE, true));
        if (c.bad_size) block::set_data_length(d.blocks[1].data(), 100);
        else d.blocks[1][0] ^= 1;  // block_crc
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
    bytes bad_marker = record_of(REC_STORED, bytes(10, 'z'), true);
    bad_marker[4] = 0x12;
    bytes old_marker = record_of(REC_STORED, bytes(10, 'z'), true);
    old_marker[4] = OLD_VERSION_MARKER;
    bytes bad_crc = record_of(REC_STORED, bytes(10, 'z'), true);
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
        r.disks = {{1, {block_of(c.record, BLOCK_HEADER_SIZE, true)}, 1'000'000'000}};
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
