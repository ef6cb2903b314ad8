// The medium's two backends through the layer, one table of cases for
// both: a directory drive (file mode) and a 1.44 MB floppy image (raw
// mode). A disk is started, written, cut back or appended to and closed as
// the backup program does it, then recognised and read as a reader does,
// with reads out of order; what reached the host is checked on its own
// terms (the archive file's size and date, the image's volume header).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "medium/medium.h"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t IMAGE_SIZE = 1474560;

struct notes {
    std::vector<std::string> lines;
    int fatal = 0;
};

void record_note(void* c, const char* text) { static_cast<notes*>(c)->lines.emplace_back(text); }
void record_fatal(void* c, const char* text, APIRET) {
    ++static_cast<notes*>(c)->fatal;
    static_cast<notes*>(c)->lines.emplace_back(text);
}

// Block i of a disk: length bytes that differ from every other block's.
bytes block_bytes(std::uint32_t i, std::uint32_t length) {
    bytes b(length);
    for (std::uint32_t k = 0; k < length; ++k) b[k] = static_cast<std::uint8_t>((k * 7 + i * 31 + 1) % 251);
    return b;
}

struct disk_case {
    const char* title;
    std::vector<int> lengths;  // blocks written; -1: a whole block
    bool verify;               // /V: each block read back
    int keep_blocks;           // cut back to this many blocks before closing (-1: all)
    bool append;               // reopened as /A does: the last block written again, one more after it
    std::vector<int> read_order;
};

const disk_case CASES[] = {
    {"three blocks, the last short", {-1, -1, 1000}, false, -1, false, {0, 1, 2}},
    {"read back with /V", {-1, -1, 700}, true, -1, false, {0, 1, 2}},
    {"reads out of order use the position given", {-1, -1, -1, 512}, false, -1, false, {3, 0, 2, 1, 3}},
    {"cut back after a failed block", {-1, -1, -1}, false, 2, false, {1, 0}},
    {"appended to", {-1, 900}, false, -1, true, {2, 0, 1}},
};

enum class backend_kind { directory, raw_image };

class MediumBackends : public ::testing::TestWithParam<backend_kind> {
protected:
    std::string root, drive;
    bytes scratch = bytes(FILE_BLOCK_SIZE), read_buffer = bytes(FILE_BLOCK_SIZE);
    notes seen;
    medium::medium_hooks hooks{.context = &seen, .note = record_note, .fatal = record_fatal};

    bool raw() const { return GetParam() == backend_kind::raw_image; }

    void SetUp() override {
        char templ[] = "/tmp/zarn-medium-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
    }
    void TearDown() override {
        unsetenv("ZARN_DRIVE_A");
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    // A fresh medium in drive A: an empty directory or a blank image.
    void fresh_drive(const std::string& name) {
        drive = root + "/" + name;
        if (raw()) {
            std::ofstream(drive, std::ios::binary) << std::string(IMAGE_SIZE, '\0');
        } else {
            // A drive with more than 2 GB free: room is clamped, never wrapped.
            ASSERT_EQ(mkdir(drive.c_str(), 0777), 0);
            std::ofstream(drive + "/.zarn-medium") << "capacity=4000000000\nremovable=yes\n";
        }
        setenv("ZARN_DRIVE_A", drive.c_str(), 1);
    }
    void set_up(medium::medium& m, medium::disk_use use, medium::raw_choice choice, std::uint8_t* buffer) {
        medium::set_up_medium(m, 'A', "ZARNPACK", choice, use, &hooks, nullptr, buffer);
    }
    medium::raw_choice writer_choice() const { return raw() ? medium::raw_choice::only : medium::raw_choice::never; }
};

// Puts a block from a buffer of FILE_BLOCK_SIZE bytes, as the backup
// program's block buffer is (a raw track is written whole).
APIRET put(medium::medium& m, const bytes& block, std::uint32_t at) {
    bytes buffer(FILE_BLOCK_SIZE);
    std::copy(block.begin(), block.end(), buffer.begin());
    return medium::put_block(m, buffer.data(), static_cast<std::uint32_t>(block.size()), at);
}

// Writes the case's disk as the backup program does; the blocks written,
// by stream position.
std::vector<bytes> write_disk(medium::medium& m, const disk_case& c, set_stamp& stamp, std::uint32_t& total) {
    std::int32_t room = 0;
    EXPECT_EQ(medium::open_for_writing(m, true, room), NO_ERROR);
    EXPECT_GT(room, 0);
    medium::disk_found found;
    medium::recognise(m, found, false);
    medium::end_recognition(m);
    EXPECT_TRUE(found.content == medium::disk_content::none || found.content == medium::disk_content::unreadable);
    EXPECT_EQ(medium::start_disk(m, "A:ZARNPACK.001", true, room, stamp), NO_ERROR);
    const std::uint32_t size = medium::block_size(m);
    std::vector<bytes> blocks;
    total = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const std::uint32_t length = c.lengths[i] < 0 ? size : static_cast<std::uint32_t>(c.lengths[i]);
        blocks.push_back(block_bytes(static_cast<std::uint32_t>(i), length));
        EXPECT_EQ(put(m, blocks.back(), total), NO_ERROR) << i;
        total += length;
    }
    if (c.keep_blocks >= 0) {
        blocks.resize(static_cast<std::size_t>(c.keep_blocks));
        total = static_cast<std::uint32_t>(c.keep_blocks) * size;
        medium::truncate(m, total);
    }
    medium::close(m, total);
    return blocks;
}

// /A: the disk is found again, its stream opened to be appended to, the
// last block read where it lies, written again there, and one more after.
void append_to_disk(medium::medium& m, std::vector<bytes>& blocks, set_stamp stamp, std::uint32_t& total) {
    std::int32_t room = 0;
    ASSERT_EQ(medium::open_for_writing(m, true, room), NO_ERROR);
    medium::disk_found found;
    medium::recognise(m, found, true);
    medium::end_recognition(m);
    ASSERT_EQ(found.content, medium::disk_content::backup);
    EXPECT_EQ(found.stream_bytes, total);
    ASSERT_EQ(medium::open_stream(m, "A:ZARNPACK.001"), NO_ERROR);
    const std::uint32_t size = medium::block_size(m);
    const std::uint32_t kept = total / size * size;
    bytes last(FILE_BLOCK_SIZE);
    std::uint32_t got = 0;
    ASSERT_EQ(medium::read_block(m, last.data(), total - kept, kept, got), NO_ERROR);
    ASSERT_TRUE(std::equal(blocks.back().begin(), blocks.back().end(), last.begin()));
    ASSERT_EQ(medium::seek(m, kept), NO_ERROR);
    // The room counts the last block, which is written again.
    const std::int32_t room_left = medium::append_room(m, kept, total - kept);
    EXPECT_GE(room_left, static_cast<std::int32_t>(total - kept));
    medium::resume_disk(m, "A:ZARNPACK.001", stamp);
    blocks.back() = block_bytes(77, size);
    blocks.push_back(block_bytes(78, 300));
    EXPECT_EQ(put(m, blocks[blocks.size() - 2], kept), NO_ERROR);
    EXPECT_EQ(put(m, blocks.back(), kept + size), NO_ERROR);
    total = kept + size + 300;
    medium::close(m, total);
}

// What reached the host: the archive file's size and date, or the image's
// volume header.
void check_host(const std::string& drive, bool raw, set_stamp stamp, std::uint32_t total) {
    if (raw) {
        std::ifstream image(drive, std::ios::binary);
        char header[26] = {};
        image.read(header, sizeof header);
        EXPECT_EQ(std::string(header + 6), "ZARNPACK.001");
        std::uint32_t count = 0;
        for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<std::uint8_t>(header[20 + i]);
        EXPECT_EQ(count, total);
        EXPECT_EQ(static_cast<std::uint8_t>(header[2]) | static_cast<std::uint8_t>(header[3]) << 8, stamp.date);
        return;
    }
    struct stat st {};
    ASSERT_EQ(stat((drive + "/ZARNPACK.001").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(st.st_size), total);
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(make_fdate(static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)),
              stamp.date);
}

TEST_P(MediumBackends, DisksWrittenAndReadBack) {
    int n = 0;
    for (const disk_case& c : CASES) {
        SCOPED_TRACE(c.title);
        fresh_drive("disk" + std::to_string(n++));
        seen = {};
        medium::medium writer;
        set_up(writer, medium::disk_use::write, writer_choice(), scratch.data());
        writer.verify = c.verify;
        set_stamp stamp;
        std::uint32_t total = 0;
        std::vector<bytes> blocks = write_disk(writer, c, stamp, total);
        if (c.append) append_to_disk(writer, blocks, stamp, total);
        EXPECT_EQ(seen.fatal, 0);
        check_host(drive, raw(), stamp, total);

        medium::medium reader;
        set_up(reader, medium::disk_use::read, medium::raw_choice::detect, read_buffer.data());
        medium::disk_found found;
        ASSERT_EQ(medium::recognise_for_reading(reader, found), NO_ERROR);
        ASSERT_EQ(found.content, medium::disk_content::backup);
        EXPECT_STREQ(found.digits, "001");
        EXPECT_EQ(found.stamp, stamp);
        EXPECT_EQ(found.stream_bytes, total);
        ASSERT_EQ(medium::open_stream(reader, "A:ZARNPACK.001"), NO_ERROR);
        const std::uint32_t size = found.block_size;
        EXPECT_EQ(size, raw() ? 9216u : FILE_BLOCK_SIZE);
        bytes got_bytes(FILE_BLOCK_SIZE);
        for (int i : c.read_order) {
            const bytes& want = blocks.at(static_cast<std::size_t>(i));
            std::uint32_t got = 0;
            ASSERT_EQ(medium::read_block(reader, got_bytes.data(), static_cast<std::uint32_t>(want.size()),
                                         static_cast<std::uint32_t>(i) * size, got),
                      NO_ERROR)
                << "block " << i;
            EXPECT_EQ(got, want.size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), got_bytes.begin())) << "block " << i;
        }
        // Past the end of the medium (the archive file's end, the last of
        // the 160 logical tracks) nothing whole arrives.
        const std::uint32_t beyond = raw() ? 160 * size : total / size * size + size;
        std::uint32_t got = 0;
        EXPECT_NE(medium::read_block(reader, got_bytes.data(), size, beyond, got), NO_ERROR);
        medium::release(reader);
        EXPECT_FALSE(medium::is_open(reader));
        EXPECT_EQ(seen.fatal, 0);
    }
}

// A medium with nothing of a set: a reader is told so, the backup program
// sees a new disk.
TEST_P(MediumBackends, ABlankMediumHoldsNoSet) {
    fresh_drive("blank");
    medium::medium reader;
    set_up(reader, medium::disk_use::read, medium::raw_choice::detect, read_buffer.data());
    medium::disk_found found;
    ASSERT_EQ(medium::recognise_for_reading(reader, found), NO_ERROR);
    EXPECT_EQ(found.content, medium::disk_content::none);
    medium::release(reader);

    medium::medium writer;
    set_up(writer, medium::disk_use::write, writer_choice(), scratch.data());
    std::int32_t room = 0;
    ASSERT_EQ(medium::open_for_writing(writer, true, room), NO_ERROR);
    medium::recognise(writer, found, false);
    medium::end_recognition(writer);
    EXPECT_NE(found.content, medium::disk_content::backup);
    EXPECT_FALSE(medium::formats_while_writing(writer));  // a blank image reads: no format needed
    medium::release(writer);
}

// A raw disk of the older version: the restore program takes it as such
// (and says so), the lister finds no raw disk and looks for files.
class OldVersionDisks : public MediumBackends {};

TEST_P(OldVersionDisks, AreTakenOnlyWhenAsked) {
    fresh_drive("old.img");
    medium::volume_header header;
    header.marker = OLD_VOLUME_MARKER;
    medium::set_volume_name(header, "ZARNPACK.001");
    bytes sector(512);
    medium::build_volume_header(sector.data(), 512, header);
    {
        std::fstream image(drive, std::ios::binary | std::ios::in | std::ios::out);
        image.write(reinterpret_cast<const char*>(sector.data()), 512);
    }
    for (const bool take : {true, false}) {
        medium::medium reader;
        set_up(reader, medium::disk_use::read, medium::raw_choice::detect, read_buffer.data());
        reader.take_old_version = take;
        medium::disk_found found;
        ASSERT_EQ(medium::recognise_for_reading(reader, found), NO_ERROR);
        EXPECT_EQ(found.content, take ? medium::disk_content::old_version : medium::disk_content::none) << take;
        EXPECT_EQ(medium::is_open(reader), take) << "the drive stays locked until it is released";
        medium::release(reader);
        EXPECT_FALSE(medium::is_open(reader));
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, MediumBackends,
                         ::testing::Values(backend_kind::directory, backend_kind::raw_image),
                         [](const ::testing::TestParamInfo<backend_kind>& info) {
                             return info.param == backend_kind::directory ? std::string("DirectoryDrive")
                                                                          : std::string("RawImage");
                         });

INSTANTIATE_TEST_SUITE_P(RawOnly, OldVersionDisks, ::testing::Values(backend_kind::raw_image));

}  // namespace
