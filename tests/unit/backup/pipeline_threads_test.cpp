// One step of the compress, archive-bit and timer threads: record types by
// data mode, what passes unchanged, the spare element, when archive
// attributes are cleared, and the counting of the user's waiting time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backup/archive_bit_thread.h"
#include "backup/compress_thread.h"
#include "backup/options.h"
#include "backup/read_failures.h"
#include "backup/timer_thread.h"
#include "common/crc.h"
#include "common/format.h"
#include "compress/lzw_encode.h"
#include "os2/os2.h"
#include "tests/kit/record_kit.h"
#include "tests/kit/temp_drive.h"

using namespace backup;

namespace {

// The two buffers one step works with: a takes the incoming record and b starts as the spare. The
// round parentheses matter, since braces would make a vector of one byte holding ELEMENT_SIZE
// instead of ELEMENT_SIZE zero bytes.
struct two_elements {
    std::vector<std::uint8_t> a = std::vector<std::uint8_t>(ELEMENT_SIZE);
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(ELEMENT_SIZE);
};

// A continuation record (or a header record named "C:\F") with the
// content, as the reading side hands it on: no marker, a CRC field the
// compress step must replace.
void fill(std::uint8_t* e, bool header, std::uint8_t type, const std::vector<std::uint8_t>& content) {
    // For a header record the entry header and the name take room in the payload too, so the
    // content must be shorter than MAX_PAYLOAD by that much; a continuation may use the whole
    // payload.
    const stream_kit::bytes payload = header ? stream_kit::entry_payload({"C:\\F"}, content) : content;
    const stream_kit::bytes r = stream_kit::with_marker(stream_kit::make_record(type, payload, header, 0x1234), 0);
    // Copies just the record; the rest of the element keeps what it held, zeros in these tests.
    // The element must be at least as long as the record, as nothing checks it here.
    std::memcpy(e, r.data(), r.size());
}

// The fixed seed gives the same bytes on each run, so the cases that count on data that does not
// shrink cannot change their outcome from run to run.
std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

std::vector<std::uint8_t> text_bytes(std::size_t n) {
    // Words without runs: does not pack, compresses well.
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa ";
    std::vector<std::uint8_t> v(n);
    // The phrase is 57 characters long with its closing space, so byte 57 is the first letter of
    // "alpha" again. The repeats 57 bytes apart are what the compressor can use.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(words[i % words.size()]);
    return v;
}

// One row of the table: the data mode, the content of a continuation record, and the record type
// that must come out.
struct compress_case {
    int mode;
    std::vector<std::uint8_t> content;
    std::uint8_t expected;
};

TEST(CompressStep, RecordTypeFollowsTheModeAndWhatPays) {
    // One compressor state serves the six cases in turn, while the thread state is new for each. A
    // result that depended on what an earlier record left in the compressor would show up here as
    // a wrong type.
    auto state_owner = create_compress_state();
    const std::vector<compress_case> cases = {
        {MODE_COPY, std::vector<std::uint8_t>(MAX_PAYLOAD, 'A'), REC_STORED},
        {MODE_PACK, std::vector<std::uint8_t>(MAX_PAYLOAD, 'A'), REC_PACKED},
        {MODE_PACK, random_bytes(MAX_PAYLOAD), REC_STORED},
        {MODE_COMPRESS, std::vector<std::uint8_t>(MAX_PAYLOAD, 'A'), REC_PACKED_COMPRESSED},
        {MODE_COMPRESS, text_bytes(MAX_PAYLOAD), REC_COMPRESSED},
        {MODE_COMPRESS, random_bytes(MAX_PAYLOAD), REC_STORED},
    };
    for (const auto& c : cases) {
        // New elements for each case, because a step may exchange the incoming element and the
        // spare.
        two_elements e;
        compress_thread_state state;
        state.data_mode = c.mode;
        state.spare = e.b.data();
        state.compressor = state_owner.get();
        fill(e.a.data(), false, REC_STORED, c.content);
        // Copied before the step, which writes the marker and the CRC into the element and may
        // keep it as the new spare; afterwards the original payload could no longer be relied on
        // for comparison.
        const std::vector<std::uint8_t> input = e.a;
        std::uint8_t* out = compress_step(state, e.a.data());
        EXPECT_EQ(record::type(out), c.expected) << "mode " << c.mode;
        EXPECT_EQ(record::marker(out), RECORD_MARKER);
        // The CRC starts from 0 and covers the payload in the form it is sent, after packing or
        // compressing, not the content as it was read.
        EXPECT_EQ(record::crc(out), crc_add(0, record::payload(out), record::payload_length(out)));
        // The element sent and the new spare are the two elements.
        EXPECT_NE(out, state.spare);
        // Either the incoming element goes out and the spare stays, or the result was written to
        // the spare and the incoming element takes its place. With any other outcome an element
        // would be lost, or be in use twice at once.
        EXPECT_TRUE((out == e.a.data() && state.spare == e.b.data()) ||
                    (out == e.b.data() && state.spare == e.a.data()));
        if (c.expected == REC_STORED) {
            EXPECT_EQ(out, e.a.data());  // sent in the element the walk side filled
            EXPECT_EQ(std::memcmp(record::payload(out), record::payload(input.data()), MAX_PAYLOAD), 0);
        } else {
            // A record changes its type only when that saves room: the content filled MAX_PAYLOAD,
            // so a converted payload must be shorter.
            EXPECT_LT(record::payload_length(out), MAX_PAYLOAD);
        }
    }
}

TEST(CompressStep, RunOfOneByteGoesOutPackedAndCompressedInTwentyEightBytes) {
    auto owner = create_compress_state();
    two_elements e;
    // The fields are set by position: the data mode, the spare element, the compressor. A field
    // put between them in compress_thread_state would break the tests that build it this way.
    compress_thread_state state{MODE_COMPRESS, e.b.data(), owner.get()};
    fill(e.a.data(), false, REC_STORED, std::vector<std::uint8_t>(MAX_PAYLOAD, 'A'));
    std::uint8_t* out = compress_step(state, e.a.data());
    EXPECT_EQ(record::type(out), REC_PACKED_COMPRESSED);
    // An exact size, not just a smaller one: a full payload of one letter shrinks to 28 bytes. A
    // change to the packing or the encoder that alters the output fails here even if the result
    // could still be unpacked.
    EXPECT_EQ(record::payload_length(out), 28);
}

TEST(CompressStep, HeaderRecordKeepsItsEntryHeaderAndName) {
    auto owner = create_compress_state();
    two_elements e;
    compress_thread_state state{MODE_COMPRESS, e.b.data(), owner.get()};
    // 6000 bytes leave room for the entry header and the name in the same record.
    fill(e.a.data(), true, REC_STORED, text_bytes(6000));
    // Taken before the step. The 5 bytes are the four characters of "C:\F" and the closing zero.
    // This head must come out byte for byte at the front of the payload, so the name can be read
    // without unpacking the record; just what follows it is compressed.
    std::vector<std::uint8_t> head(record::payload(e.a.data()), record::payload(e.a.data()) + ENTRY_HEADER_SIZE + 5);
    std::uint8_t* out = compress_step(state, e.a.data());
    EXPECT_EQ(record::type(out), REC_COMPRESSED);
    EXPECT_TRUE(record::entry_start(out));
    EXPECT_EQ(std::vector<std::uint8_t>(record::payload(out), record::payload(out) + head.size()), head);
}

TEST(CompressStep, DirectoriesAndEmptyFilesPassUnchangedButForCrcAndMarker) {
    auto owner = create_compress_state();
    for (std::uint8_t type : {REC_DIR, REC_EMPTY_FILE, REC_DIR_EA}) {
        two_elements e;
        compress_thread_state state{MODE_COMPRESS, e.b.data(), owner.get()};
        // 200 equal bytes would pack well, so it is the record type, not the content, that keeps
        // the step from converting them.
        fill(e.a.data(), true, type, std::vector<std::uint8_t>(200, 'A'));
        const std::vector<std::uint8_t> before = e.a;
        std::uint8_t* out = compress_step(state, e.a.data());
        EXPECT_EQ(out, e.a.data());
        EXPECT_EQ(state.spare, e.b.data());
        EXPECT_EQ(record::type(out), type);
        // Compares the record header without its first two and last two bytes, because the marker
        // and the CRC are the fields that the step does change.
        EXPECT_EQ(std::memcmp(out + 2, before.data() + 2, RECORD_HEADER_SIZE - 2 - 2), 0);
        EXPECT_EQ(std::memcmp(record::payload(out), record::payload(before.data()), record::payload_length(out)), 0);
        EXPECT_EQ(record::crc(out), crc_add(0, record::payload(out), record::payload_length(out)));
        EXPECT_EQ(record::marker(out), RECORD_MARKER);
    }
}

// ---- archive-bit thread

class ArchiveBit : public ::testing::Test {
protected:
    drive_kit::temp_drive drive{"abit"};
    std::string root;
    // Owns the records handed to the steps until the test ends. When the outer vector grows, the
    // inner vectors are moved and keep their buffers, so pointers given out earlier stay valid.
    std::vector<std::vector<std::uint8_t>> elements;
    file_notes notes;  // what the walk side noted of the files

    void SetUp() override {
        root = drive.map('C');
    }
    void file(const char* name) { std::ofstream(root + "/" + name) << "content"; }
    // Asks through the OS/2 layer, as the tests name files by drive path. If the query fails, the
    // zeroed info gives false and the failure is recorded as well, so a missing file does not pass
    // quietly for a cleared one.
    static bool archived(const char* path) {
        FILESTATUS3 info{};
        EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), NO_ERROR);
        return (info.attrFile & FILE_ARCHIVED) != 0;
    }
    const std::uint8_t* header(std::uint8_t type, const char* name) {
        // A record with a name and no content: these tests vary the type and the name alone.
        elements.push_back(stream_kit::header_record(type, {name}, {}));
        // Brought to the full element size before the pointer is taken, since resizing can move
        // the buffer.
        elements.back().resize(ELEMENT_SIZE);
        return elements.back().data();
    }
    // The end record has no name. The step returns false for it, which tells the caller to stop.
    const std::uint8_t* end() { return header(REC_END, ""); }
};

TEST_F(ArchiveBit, EachFileIsClearedWhenTheNextEntryComesBack) {
    file("a");
    file("b");
    file("c");
    archive_bit_state state;
    // A header that comes back shows that its file has begun, not that the file is complete, so
    // the bit stays for now. The header of b then shows that a is finished. The three record types
    // used here are treated alike.
    EXPECT_TRUE(archive_bit_step(state, notes, header(REC_STORED, "C:\\a")));
    EXPECT_TRUE(archived("C:\\a"));
    EXPECT_TRUE(archive_bit_step(state, notes, header(REC_COMPRESSED, "C:\\b")));
    EXPECT_FALSE(archived("C:\\a"));
    EXPECT_TRUE(archived("C:\\b"));
    EXPECT_TRUE(archive_bit_step(state, notes, header(REC_PACKED, "C:\\c")));
    EXPECT_FALSE(archived("C:\\b"));
    EXPECT_TRUE(archived("C:\\c"));
    // The end record stands in for the next entry; without this, the last file of a run would keep
    // its bit.
    EXPECT_FALSE(archive_bit_step(state, notes, end()));
    EXPECT_FALSE(archived("C:\\c"));
}

TEST_F(ArchiveBit, TestModeDirectoriesEmptyFilesAndReadFailuresKeepTheirBit) {
    file("a");
    file("e");
    file("f");
    ::mkdir((root + "/d").c_str(), 0777);
    archive_bit_state test_mode;
    test_mode.mark_archived = false;
    archive_bit_step(test_mode, notes, header(REC_STORED, "C:\\a"));
    // The end record brings the moment at which a would be cleared, so the check that follows
    // proves that mark_archived stopped it and not that the moment had yet to come.
    archive_bit_step(test_mode, notes, end());
    EXPECT_TRUE(archived("C:\\a"));

    archive_bit_state state;
    archive_bit_step(state, notes, header(REC_DIR_EA, "C:\\d"));
    archive_bit_step(state, notes, header(REC_EMPTY_FILE, "C:\\e"));
    archive_bit_step(state, notes, header(REC_STORED, "C:\\f"));
    // The note comes after the step has seen the header of f and before the step that would clear
    // it. The notes must therefore be looked up at the time of clearing; a lookup on arrival of
    // the header would miss this one.
    note_read_failure(notes, "C:\\f");  // the walk side failed on it meanwhile
    archive_bit_step(state, notes, end());
    EXPECT_TRUE(archived("C:\\e"));
    EXPECT_TRUE(archived("C:\\f"));
    EXPECT_EQ(take_file_notes(notes, "C:\\f") & NOTE_READ_FAILED, 0u);  // taken by the thread
}

// A file whose bit the walk side found clear is not looked at again: a
// bit set since then marks a change after the read, and stays.
TEST_F(ArchiveBit, AFileFoundClearKeepsABitSetSince) {
    file("g");
    file("h");
    archive_bit_state state;
    archive_bit_step(state, notes, header(REC_STORED, "C:\\g"));
    // The file is new and has its bit set, which plays the part of a bit set after the walk side
    // noted it clear.
    note_archive_bit_clear(notes, "C:\\g");
    archive_bit_step(state, notes, header(REC_STORED, "C:\\h"));
    EXPECT_TRUE(archived("C:\\g"));
    EXPECT_EQ(take_file_notes(notes, "C:\\g"), 0u);  // taken by the thread
    archive_bit_step(state, notes, end());
    EXPECT_FALSE(archived("C:\\h"));  // no note: cleared as before
}

// ---- timer

TEST(Timer, ElapsedAndUserTimeAcrossAWait) {
    timer_state timer;
    timer.run_start = 1000;
    // The last argument says whether a prompt is still waiting for its answer. Elapsed time is the
    // difference from run_start: 1003 - 1000 = 3.
    timer_tick(timer, 1003, false);
    EXPECT_EQ(timer.elapsed_seconds, 3u);
    EXPECT_EQ(timer.user_seconds, 0u);
    // A wait_start other than 0 marks a wait that has not been counted yet.
    timer.wait_start = 1004;  // a prompt appeared
    timer_tick(timer, 1006, true);
    EXPECT_EQ(timer.user_seconds, 0u);  // shown, not yet accumulated
    EXPECT_EQ(timer.wait_start, 1004);
    // The first tick after the answer closes the wait: 1009 - 1004 = 5 seconds are added and
    // wait_start goes back to 0, so the next tick cannot add them again.
    timer_tick(timer, 1009, false);  // answered
    EXPECT_EQ(timer.user_seconds, 5u);
    EXPECT_EQ(timer.wait_start, 0);
    EXPECT_EQ(timer.elapsed_seconds, 9u);  // waiting included
    // This wait begins and ends between two ticks, so no tick sees it as waiting. It still counts,
    // because wait_start is set: 5 + (1012 - 1010) = 7.
    timer.wait_start = 1010;
    timer_tick(timer, 1012, false);
    EXPECT_EQ(timer.user_seconds, 7u);
}

}  // namespace
