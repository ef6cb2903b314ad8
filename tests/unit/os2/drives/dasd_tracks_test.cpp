// Raw drives through the layer: image files opened as "A:" with
// OPEN_FLAGS_DASD and used with the parameter block and track calls.
#include "tests/unit/os2/fs/fs_fixture.h"
#include "os2/byte_fields.h"

#include <sys/xattr.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Size of the data buffers handed to the track calls: 64 sectors of 512 bytes, more than the 36
// sectors of the longest floppy track used here.
constexpr ULONG DATA_AREA = 32768;
// 2880 sectors of 512 bytes; the 720K image below has half as many.
constexpr ULONG IMAGE_144 = 1474560;
constexpr ULONG IMAGE_720 = 737280;

// Byte of the 512-byte sector at linear index i in a patterned image.
std::uint8_t pattern_byte(std::uint64_t i) { return static_cast<std::uint8_t>(i % 251 + 1); }

// Tests call make_image, then open_drive, then the parameter and track helpers on the handle. The
// order matters because open_drive opens whatever A: is mapped to at that moment. The static
// helpers return the raw APIRET, so a test can expect a failure as easily as a success.
class DasdTest : public FsTest {
protected:
    // Host path of the image made last. image_size and has_track_map look at this file directly,
    // past the layer under test.
    std::string image;
    // Handles still to be closed by TearDown. A test that closes one itself has to take it out of
    // here, or it would be closed twice.
    std::vector<HFILE> open_handles;

    void TearDown() override {
        // The handles go first, while the drive and its image are still as the test left them.
        for (HFILE h : open_handles) DosClose(h);
        FsTest::TearDown();
    }

    // Maps A: to an image of that many bytes, each sector holding its
    // pattern byte (or zeros).
    void make_image(ULONG bytes, bool patterned = true) {
        // The argument false leaves the path uncreated, so that write_file can put a plain file
        // there instead of a directory.
        image = map_drive('A', "floppy.img", false);
        std::string data(bytes, '\0');
        // Sector 0 is filled with 1, sector 1 with 2, and sector 251 with 1 again. No pattern byte
        // is 0, so patterned sectors differ from cleared buffers and from a zeroed image.
        if (patterned)
            for (ULONG i = 0; i < bytes; ++i) data[i] = static_cast<char>(pattern_byte(i / 512));
        write_file(image, data);
    }
    HFILE open_drive(ULONG access = OPEN_ACCESS_READWRITE) {
        HFILE h = 0;
        ULONG action;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // function returns a handle. After a failed open the test goes on and its later calls fail
        // too.
        EXPECT_EQ(DosOpen("A:", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_FLAGS_DASD | OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYWRITE | access, nullptr),
                  NO_ERROR);
        open_handles.push_back(h);
        return h;
    }
    static APIRET get_params(HFILE h, BYTE command, BYTE* bpb) {
        // Both lengths are passed by address. The parameter area is just the command byte: 0 asks
        // for the drive's block, 1 for that of the medium in it.
        ULONG pl = 1, dl = BPB_SIZE;
        return DosDevIOCtl(h, IOCTL_DISK, DSK_GETDEVICEPARAMS, &command, 1, &pl, bpb, BPB_SIZE, &dl);
    }
    static APIRET set_params(HFILE h, BYTE command, BYTE* bpb) {
        // A null block is passed as an empty data area. Command 0 works that way, while command 2
        // needs the block it is to put in force.
        ULONG pl = 1, dl = bpb ? BPB_SIZE : 0;
        return DosDevIOCtl(h, IOCTL_DISK, DSK_SETDEVICEPARAMS, &command, 1, &pl, bpb, bpb ? BPB_SIZE : 0, &dl);
    }
    // Track layout with entries (i, size) for sectors 1..sectors, of which
    // count starting at table index first are used.
    static std::array<BYTE, TRACK_LAYOUT_SIZE> layout(unsigned cyl, unsigned head, unsigned first, unsigned count,
                                                      unsigned sectors, unsigned size = 512) {
        // The header takes 9 bytes: a command byte, then head, cylinder, first table index and
        // count as words at offsets 1, 3, 5 and 7. The 4-byte entries follow from offset 9.
        std::array<BYTE, TRACK_LAYOUT_SIZE> l{};
        l[0] = 1;
        put_u16(&l[1], static_cast<std::uint16_t>(head));
        put_u16(&l[3], static_cast<std::uint16_t>(cyl));
        put_u16(&l[5], static_cast<std::uint16_t>(first));
        put_u16(&l[7], static_cast<std::uint16_t>(count));
        // Entry i holds the sector number i + 1 and its size. Entry 17 lies at offsets 77 to 80,
        // so a table of 18 sectors needs 81 bytes. The limit of 256 keeps the loop inside the
        // table however many sectors a caller asks for.
        for (unsigned i = 0; i < sectors && i < 256; ++i) {
            put_u16(&l[9 + 4 * i], static_cast<std::uint16_t>(i + 1));
            put_u16(&l[11 + 4 * i], static_cast<std::uint16_t>(size));
        }
        return l;
    }
    static std::array<BYTE, TRACK_LAYOUT_SIZE> format_layout(unsigned cyl, unsigned head, unsigned sectors,
                                                             BYTE size_code = 2) {
        // The header is the same as in layout, but the entries differ: four single bytes for
        // cylinder, head, sector number and size code. The first index at offset 5 stays 0.
        std::array<BYTE, TRACK_LAYOUT_SIZE> l{};
        l[0] = 1;
        put_u16(&l[1], static_cast<std::uint16_t>(head));
        put_u16(&l[3], static_cast<std::uint16_t>(cyl));
        put_u16(&l[7], static_cast<std::uint16_t>(sectors));
        for (unsigned i = 0; i < sectors; ++i) {
            l[9 + 4 * i] = static_cast<BYTE>(cyl);
            l[10 + 4 * i] = static_cast<BYTE>(head);
            l[11 + 4 * i] = static_cast<BYTE>(i + 1);
            // The size code stands for 128 << code bytes: 2 is 512, 3 is 1024.
            l[12 + 4 * i] = size_code;
        }
        return l;
    }
    static APIRET track_call(HFILE h, ULONG function, std::array<BYTE, TRACK_LAYOUT_SIZE>& l, BYTE* data,
                             ULONG data_max = DATA_AREA, ULONG parm_max = TRACK_LAYOUT_SIZE,
                             ULONG* data_len = nullptr) {
        // Each limit is also passed as the current length, so one argument shrinks an area
        // completely. After the call dl holds the number of bytes transferred, which data_len
        // hands to a test that wants to check it.
        ULONG pl = parm_max, dl = data_max;
        APIRET rc = DosDevIOCtl(h, IOCTL_DISK, function, l.data(), parm_max, &pl, data, data_max, &dl);
        if (data_len) *data_len = dl;
        return rc;
    }
    static APIRET read_track(HFILE h, unsigned cyl, unsigned head, unsigned spt, std::vector<BYTE>& out,
                             unsigned first = 0, unsigned count = 0) {
        // A count of 0 means everything from first to the end of the track. first is a table index
        // from 0, so first 9 with count 1 reads sector 10. The table itself always describes all
        // spt sectors.
        auto l = layout(cyl, head, first, count ? count : spt - first, spt);
        // Clearing the buffer keeps data of an earlier read from passing for the result of this
        // one. What is read starts at out[0], whatever first is.
        out.assign(DATA_AREA, 0);
        return track_call(h, DSK_READTRACK, l, out.data());
    }
    static APIRET write_track(HFILE h, unsigned cyl, unsigned head, unsigned spt, std::vector<BYTE>& data,
                              unsigned first = 0) {
        auto l = layout(cyl, head, first, spt - first, spt);
        // track_call announces DATA_AREA bytes by default, so the vector must really be that long;
        // bytes added here are 0.
        data.resize(DATA_AREA);
        return track_call(h, DSK_WRITETRACK, l, data.data());
    }
    static APIRET format_track(HFILE h, unsigned cyl, unsigned head, unsigned spt, BYTE* status) {
        auto l = format_layout(cyl, head, spt);
        // The data area of a format is a single status byte, not sector data.
        return track_call(h, DSK_FORMATVERIFY, l, status, 1);
    }
    std::uint64_t image_size() const {
        // A failed stat also gives 0, the same as an empty image.
        struct stat st;
        return stat(image.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    // With a null buffer and size 0, getxattr copies nothing and returns the length of the value,
    // or -1 if the attribute is not there. The map of formatted tracks is kept in this attribute
    // of the image file.
    bool has_track_map() const { return getxattr(image.c_str(), "user.os2.tracks", nullptr, 0) >= 0; }
};

// ---------------------------------------------------------------- parameters

TEST_F(DasdTest, MediumGeometryFromImageSizeInA144Drive) {
    struct Row {
        ULONG bytes;
        unsigned spt, heads, cylinders;
    };
    // The last two sizes, 0 and 100000, match no standard floppy. They get the geometry of the
    // 1.44 MB drive.
    const Row rows[] = {{163840, 8, 1, 40},   {184320, 9, 1, 40},   {327680, 8, 2, 40},    {368640, 9, 2, 40},
                        {IMAGE_720, 9, 2, 80}, {1228800, 15, 2, 80}, {IMAGE_144, 18, 2, 80}, {2949120, 36, 2, 80},
                        {0, 18, 2, 80},        {100000, 18, 2, 80}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        make_image(r.bytes, false);
        HFILE h = open_drive();
        BYTE bpb[BPB_SIZE];
        ASSERT_EQ(get_params(h, 1, bpb), NO_ERROR);  // the medium
        EXPECT_EQ(get_u16(bpb + BPB_BYTES_PER_SECTOR), 512);
        EXPECT_EQ(get_u16(bpb + BPB_SECTORS_PER_TRACK), r.spt);
        EXPECT_EQ(get_u16(bpb + BPB_HEADS), r.heads);
        EXPECT_EQ(get_u16(bpb + BPB_CYLINDERS), r.cylinders);
        // The largest row gives 36 * 2 * 80 = 5760 sectors, which still fits in the 16-bit field.
        EXPECT_EQ(get_u16(bpb + BPB_TOTAL_SECTORS), r.spt * r.heads * r.cylinders);
        ASSERT_EQ(get_params(h, 0, bpb), NO_ERROR);  // the drive: always 1.44 MB
        EXPECT_EQ(get_u16(bpb + BPB_SECTORS_PER_TRACK), 18);
        EXPECT_EQ(get_u16(bpb + BPB_HEADS), 2);
        EXPECT_EQ(get_u16(bpb + BPB_CYLINDERS), 80);
        EXPECT_EQ(get_u16(bpb + BPB_TOTAL_SECTORS), 2880);
    }
}

TEST_F(DasdTest, ParameterCallsCheckTheirAreas) {
    make_image(IMAGE_144);
    HFILE h = open_drive();
    BYTE bpb[BPB_SIZE];
    BYTE command = 0;
    ULONG pl = 1, dl = 0;
    // One byte less than a whole block is refused rather than filled in part.
    EXPECT_EQ(DosDevIOCtl(h, IOCTL_DISK, DSK_GETDEVICEPARAMS, &command, 1, &pl, bpb, BPB_SIZE - 1, &dl),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(get_params(h, 7, bpb), ERROR_INVALID_PARAMETER);
    // Fetch a valid block first, so that the sector size changed below is the one thing wrong with
    // it.
    ASSERT_EQ(get_params(h, 0, bpb), NO_ERROR);
    // Forcing a geometry without giving one is an error, unlike command 0 with no block.
    EXPECT_EQ(set_params(h, 2, nullptr), ERROR_INVALID_PARAMETER);
    put_u16(bpb + BPB_BYTES_PER_SECTOR, 500);
    EXPECT_EQ(set_params(h, 2, bpb), ERROR_INVALID_PARAMETER);
}

TEST_F(DasdTest, ForcedGeometryThenMediumGeometryAgain) {
    make_image(IMAGE_144);
    HFILE h = open_drive();
    std::vector<BYTE> buf;
    // Medium geometry: cylinder 0, head 1 starts at linear sector 18.
    ASSERT_EQ(read_track(h, 0, 1, 18, buf, 0, 1), NO_ERROR);
    EXPECT_EQ(buf[0], pattern_byte(18));

    // Force a 720K geometry (9 sectors a track): head 1 now starts at sector 9.
    auto g720 = std::vector<BYTE>(BPB_SIZE);
    make_image(IMAGE_720, false);  // only to obtain that block from a medium
    {
        // A handle of its own is needed to ask the 720K medium, since A: now leads to a different
        // image.
        HFILE other = open_drive();
        ASSERT_EQ(get_params(other, 1, g720.data()), NO_ERROR);
    }
    // The patterned image is back under the same name, and h is opened anew so that the rest of
    // the test works on this medium.
    make_image(IMAGE_144);
    h = open_drive();
    ASSERT_EQ(set_params(h, 2, g720.data()), NO_ERROR);
    BYTE now[BPB_SIZE];
    ASSERT_EQ(get_params(h, 1, now), NO_ERROR);
    EXPECT_EQ(get_u16(now + BPB_SECTORS_PER_TRACK), 9);
    // Cylinder 0, head 1 is linear track 1, so with 9 sectors a track it covers sectors 9 to 17 of
    // the image.
    ASSERT_EQ(read_track(h, 0, 1, 9, buf), NO_ERROR);
    for (unsigned s = 0; s < 9; ++s) EXPECT_EQ(buf[s * 512], pattern_byte(9 + s)) << s;
    EXPECT_EQ(read_track(h, 0, 0, 10, buf), ERROR_SECTOR_NOT_FOUND) << "sector 10 of a 9-sector geometry";

    // Command 0: back to the medium's own geometry.
    ASSERT_EQ(set_params(h, 0, nullptr), NO_ERROR);
    ASSERT_EQ(get_params(h, 1, now), NO_ERROR);
    EXPECT_EQ(get_u16(now + BPB_SECTORS_PER_TRACK), 18);
    ASSERT_EQ(read_track(h, 0, 1, 18, buf), NO_ERROR);
    EXPECT_EQ(buf[0], pattern_byte(18));

    // Redetermining the medium also forgets the forced geometry.
    ASSERT_EQ(set_params(h, 2, g720.data()), NO_ERROR);
    BYTE p = 0, d = 0;
    ULONG pl = 1, dl = 1;
    ASSERT_EQ(DosDevIOCtl(h, IOCTL_DISK, DSK_REDETERMINEMEDIA, &p, 1, &pl, &d, 1, &dl), NO_ERROR);
    // With the 9-sector geometry still in force this would return pattern_byte(9).
    ASSERT_EQ(read_track(h, 0, 1, 18, buf, 0, 1), NO_ERROR);
    EXPECT_EQ(buf[0], pattern_byte(18));
}

// ---------------------------------------------------------------- tracks

TEST_F(DasdTest, WriteThenReadATrackAtItsPlaceInTheImage) {
    make_image(IMAGE_144);
    HFILE h = open_drive();
    std::vector<BYTE> data(DATA_AREA), back;
    // These bytes change from one to the next, unlike the image's pattern, which is constant
    // within a sector.
    for (ULONG i = 0; i < 9216; ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
    ULONG written = 0;
    auto l = layout(5, 1, 0, 18, 18);
    ASSERT_EQ(track_call(h, DSK_WRITETRACK, l, data.data(), DATA_AREA, TRACK_LAYOUT_SIZE, &written), NO_ERROR);
    // The returned length is what was transferred, 18 * 512, not the 32768 bytes of the area.
    EXPECT_EQ(written, 9216u);
    ASSERT_EQ(read_track(h, 5, 1, 18, back), NO_ERROR);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 9216, back.begin()));
    // Neighbours untouched, and the track lies at ((5 * 2 + 1) * 18) sectors.
    ASSERT_EQ(read_track(h, 5, 0, 18, back), NO_ERROR);
    // The last sector of head 0, linear sector 197, ends just before the track that was written.
    EXPECT_EQ(back[9215], pattern_byte(5 * 36 + 17));
    // Close before reading the host file, so the check sees the image as the layer leaves it.
    // Clearing the list keeps TearDown from closing h again.
    DosClose(h);
    open_handles.clear();
    const std::string file = read_file(image);
    // The track starts at linear sector 11 * 18 = 198, byte 101376 of the file.
    EXPECT_EQ(file.compare((5 * 2 + 1) * 18 * 512, 9216, reinterpret_cast<const char*>(data.data()), 9216), 0);
}

TEST_F(DasdTest, LastLogicalTrackIsSectorsTwoOnOfTrackZero) {
    make_image(IMAGE_144);
    HFILE h = open_drive();
    std::vector<BYTE> data(DATA_AREA, 0x5A), back;
    ULONG written = 0;
    auto l = layout(0, 0, 1, 17, 18);  // table index 1 is sector 2
    ASSERT_EQ(track_call(h, DSK_WRITETRACK, l, data.data(), DATA_AREA, TRACK_LAYOUT_SIZE, &written), NO_ERROR);
    // Only the 17 sectors in use count, although the table describes 18.
    EXPECT_EQ(written, 17u * 512);
    ASSERT_EQ(read_track(h, 0, 0, 18, back), NO_ERROR);
    EXPECT_EQ(back[0], pattern_byte(0)) << "the header sector is not touched";
    EXPECT_EQ(back[511], pattern_byte(0));
    EXPECT_EQ(back[512], 0x5A);
    EXPECT_EQ(back[9215], 0x5A);
    ULONG got = 0;
    auto r = layout(0, 0, 1, 17, 18);
    ASSERT_EQ(track_call(h, DSK_READTRACK, r, back.data(), DATA_AREA, TRACK_LAYOUT_SIZE, &got), NO_ERROR);
    EXPECT_EQ(got, 17u * 512);
    // The buffer still held the header sector's pattern from the whole-track read. Finding 0x5A at
    // its start shows that sector 2 was placed at offset 0, not at offset 512.
    EXPECT_EQ(back[0], 0x5A);
}

TEST_F(DasdTest, LayoutAndAreasAreBoundsChecked) {
    make_image(IMAGE_144);
    HFILE h = open_drive();
    std::vector<BYTE> data(DATA_AREA);
    // One request with the sizes announced for its two areas and the result expected from both
    // reading and writing.
    struct Row {
        const char* what;
        std::array<BYTE, TRACK_LAYOUT_SIZE> l;
        ULONG parm_max, data_max;
        APIRET rc;
    };
    // Bad areas or tables give ERROR_INVALID_PARAMETER: 9 + 4 * 17 = 77 bytes leave out the 18th
    // entry, 8 bytes do not cover the header, and index 250 plus 7 entries ends at 257. A
    // well-formed request for a place or sector size the medium lacks gives
    // ERROR_SECTOR_NOT_FOUND. The first and last rows show that the limits themselves are allowed.
    Row rows[] = {
        {"whole track", layout(0, 0, 0, 18, 18), TRACK_LAYOUT_SIZE, DATA_AREA, NO_ERROR},
        {"table past the parameter area", layout(0, 0, 0, 18, 18), 9 + 4 * 17, DATA_AREA, ERROR_INVALID_PARAMETER},
        {"parameter area without its header", layout(0, 0, 0, 18, 18), 8, DATA_AREA, ERROR_INVALID_PARAMETER},
        {"data area one byte short", layout(0, 0, 0, 18, 18), TRACK_LAYOUT_SIZE, 9215, ERROR_INVALID_PARAMETER},
        {"more than 256 entries", layout(0, 0, 250, 7, 18), TRACK_LAYOUT_SIZE, DATA_AREA, ERROR_INVALID_PARAMETER},
        {"1024-byte sectors", layout(0, 0, 0, 9, 9, 1024), TRACK_LAYOUT_SIZE, DATA_AREA, ERROR_SECTOR_NOT_FOUND},
        {"sector 19", layout(0, 0, 0, 19, 19), TRACK_LAYOUT_SIZE, DATA_AREA, ERROR_SECTOR_NOT_FOUND},
        {"head 2", layout(0, 2, 0, 18, 18), TRACK_LAYOUT_SIZE, DATA_AREA, ERROR_SECTOR_NOT_FOUND},
        {"cylinder 80", layout(80, 0, 0, 18, 18), TRACK_LAYOUT_SIZE, DATA_AREA, ERROR_SECTOR_NOT_FOUND},
        {"last track", layout(79, 1, 0, 18, 18), TRACK_LAYOUT_SIZE, DATA_AREA, NO_ERROR},
    };
    for (auto& r : rows) {
        // Reading and writing must apply the same checks, so each layout goes through both calls.
        EXPECT_EQ(track_call(h, DSK_READTRACK, r.l, data.data(), r.data_max, r.parm_max), r.rc) << r.what;
        EXPECT_EQ(track_call(h, DSK_WRITETRACK, r.l, data.data(), r.data_max, r.parm_max), r.rc) << r.what;
    }
}

TEST_F(DasdTest, A720KImageInA144DriveReadsOnlyItsOwnSectors) {
    make_image(IMAGE_720);
    HFILE h = open_drive();
    BYTE bpb[BPB_SIZE];
    // Command 0 returns the 18-sector block of the drive. Forcing it on a medium with 9 sectors a
    // track sets up the mismatch this test is about.
    ASSERT_EQ(get_params(h, 0, bpb), NO_ERROR);
    ASSERT_EQ(set_params(h, 2, bpb), NO_ERROR);  // as the programs do
    std::vector<BYTE> buf;
    EXPECT_EQ(read_track(h, 0, 0, 18, buf), ERROR_SECTOR_NOT_FOUND);
    // The first nine sectors of the track exist on the medium, so asking for just those succeeds
    // under the same forced geometry.
    ASSERT_EQ(read_track(h, 0, 0, 18, buf, 0, 9), NO_ERROR);
    EXPECT_EQ(buf[8 * 512], pattern_byte(8));
    EXPECT_EQ(read_track(h, 0, 0, 18, buf, 9, 1), ERROR_SECTOR_NOT_FOUND) << "sector 10";
    // Counted with 18 sectors a track, this one starts at linear sector 159 * 18 = 2862, past the
    // medium's 1440. With its own 9 it would start at 1431 and be found.
    EXPECT_EQ(read_track(h, 79, 1, 18, buf, 0, 1), ERROR_SECTOR_NOT_FOUND) << "beyond the medium";
    std::vector<BYTE> data(DATA_AREA);
    EXPECT_EQ(write_track(h, 0, 0, 18, data), ERROR_SECTOR_NOT_FOUND);
    BYTE status = 0;
    // Formatting cannot add sectors 10 to 18 to a medium of a standard size either.
    EXPECT_EQ(format_track(h, 0, 0, 18, &status), ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(image_size(), IMAGE_720) << "an image of a standard size does not grow";
}

// ---------------------------------------------------------------- formatting

TEST_F(DasdTest, EmptyImageIsUnformattedUntilFormatted) {
    make_image(0);
    HFILE h = open_drive();
    std::vector<BYTE> buf, data(DATA_AREA, 0x11);
    // A file without bytes has no formatted track, though its geometry is reported as 1.44 MB.
    EXPECT_EQ(read_track(h, 0, 0, 18, buf), ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(write_track(h, 0, 0, 18, data), ERROR_SECTOR_NOT_FOUND);
    // The refused write must not have made the file longer.
    EXPECT_EQ(image_size(), 0u);

    // A start value other than 0 shows that the call really stores its status.
    BYTE status = 0x77;
    ULONG status_len = 0;
    auto f = format_layout(0, 0, 18);
    ASSERT_EQ(track_call(h, DSK_FORMATVERIFY, f, &status, 1, TRACK_LAYOUT_SIZE, &status_len), NO_ERROR);
    EXPECT_EQ(status, 0);
    // Formatting one track brings the file to its full size at once. From then on the length no
    // longer tells which tracks are formatted, so a separate map has to.
    EXPECT_EQ(image_size(), IMAGE_144);
    ASSERT_EQ(read_track(h, 0, 0, 18, buf), NO_ERROR);
    // A freshly formatted sector is filled with 0xF6, not with zeros.
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 9216, [](BYTE b) { return b == 0xF6; }));
    EXPECT_EQ(read_track(h, 0, 1, 18, buf), ERROR_SECTOR_NOT_FOUND) << "the next track is still unformatted";
    // The same write failed above; it needs the track to be formatted first.
    ASSERT_EQ(write_track(h, 0, 0, 18, data), NO_ERROR);

    // A new handle (the next program) sees the same map.
    HFILE again = open_drive();
    ASSERT_EQ(read_track(again, 0, 0, 18, buf), NO_ERROR);
    EXPECT_EQ(buf[9215], 0x11);
    EXPECT_EQ(read_track(again, 0, 1, 18, buf), ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(read_track(again, 79, 1, 18, buf), ERROR_SECTOR_NOT_FOUND);
    EXPECT_TRUE(has_track_map());
}

TEST_F(DasdTest, FullyFormattedImageDropsItsMap) {
    make_image(0);
    HFILE h = open_drive();
    BYTE status = 0;
    // t counts through both heads of a cylinder before the next: t = 159 is cylinder 79, head 1,
    // the last of the 160 tracks.
    for (unsigned t = 0; t < 160; ++t) ASSERT_EQ(format_track(h, t / 2, t % 2, 18, &status), NO_ERROR) << t;
    // Once every track is formatted the map has nothing left to exclude, and the image becomes a
    // plain file.
    EXPECT_FALSE(has_track_map());
    std::vector<BYTE> buf;
    EXPECT_EQ(read_track(open_drive(), 79, 1, 18, buf), NO_ERROR);
    EXPECT_EQ(buf[0], 0xF6);
}

TEST_F(DasdTest, FormattingInA720KGeometryMakesA720KImage) {
    make_image(IMAGE_720, false);
    BYTE g720[BPB_SIZE];
    // Only the parameter block is kept from this image; the next make_image replaces the file.
    ASSERT_EQ(get_params(open_drive(), 1, g720), NO_ERROR);
    make_image(0);
    HFILE h = open_drive();
    ASSERT_EQ(set_params(h, 2, g720), NO_ERROR);
    BYTE status = 0;
    // Formatting head 1 first makes the position tell: with 9 sectors a track it begins at byte
    // 4608, with 18 it would begin at 9216.
    ASSERT_EQ(format_track(h, 0, 1, 9, &status), NO_ERROR);
    // The size follows the geometry in force at the first format, not the drive's own 1.44 MB.
    EXPECT_EQ(image_size(), IMAGE_720);
    const std::string file = read_file(image);
    EXPECT_EQ(static_cast<BYTE>(file[9 * 512]), 0xF6) << "cylinder 0 head 1 of a 9-sector track";
    // Track 0 was not formatted, so growing the file left zeros there, not the filler.
    EXPECT_EQ(file[0], '\0');
}

TEST_F(DasdTest, ShortForeignImageIsFormattedAsFarAsItGoes) {
    make_image(10000);  // 19 whole sectors
    HFILE h = open_drive();
    std::vector<BYTE> buf;
    // The image has no standard size, so it is addressed with 18 sectors a track; sectors 0 to 17
    // are all there.
    ASSERT_EQ(read_track(h, 0, 0, 18, buf), NO_ERROR);
    EXPECT_EQ(buf[17 * 512], pattern_byte(17));
    // This is linear sector 18, the nineteenth and last whole one.
    ASSERT_EQ(read_track(h, 0, 1, 18, buf, 0, 1), NO_ERROR);
    // Linear sector 19 covers bytes 9728 to 10239, and the file ends at 10000. A sector that is
    // there only in part counts as missing.
    EXPECT_EQ(read_track(h, 0, 1, 18, buf, 1, 1), ERROR_SECTOR_NOT_FOUND) << "sector 20 is past the bytes";
    BYTE status = 0;
    // A track well beyond the old end, so the file has to grow across tracks nobody has formatted.
    ASSERT_EQ(format_track(h, 2, 0, 18, &status), NO_ERROR);
    EXPECT_EQ(image_size(), IMAGE_144);
    ASSERT_EQ(read_track(h, 0, 0, 18, buf), NO_ERROR);
    EXPECT_EQ(buf[17 * 512], pattern_byte(17)) << "what was there stays readable";
    // The grown file now has bytes at this place, but the sector was not there before and has not
    // been formatted since.
    EXPECT_EQ(read_track(h, 0, 1, 18, buf, 1, 1), ERROR_SECTOR_NOT_FOUND);
    ASSERT_EQ(read_track(h, 2, 0, 18, buf), NO_ERROR);
    EXPECT_EQ(buf[0], 0xF6);
}

TEST_F(DasdTest, FormatChecksItsSizeCode) {
    make_image(0);
    HFILE h = open_drive();
    BYTE status = 0;
    // Every size code is wrong while the track and the sector count are valid, so the code alone
    // causes the refusal.
    auto l = format_layout(0, 0, 18, 3);  // 1024-byte sectors in a 512-byte geometry
    EXPECT_EQ(track_call(h, DSK_FORMATVERIFY, l, &status, 1), ERROR_INVALID_PARAMETER);
    l = format_layout(0, 0, 18, 4);
    EXPECT_EQ(track_call(h, DSK_FORMATVERIFY, l, &status, 1), ERROR_INVALID_PARAMETER);
    // The codes are checked before the image grows.
    EXPECT_EQ(image_size(), 0u);
}

// ---------------------------------------------------------------- protection

TEST_F(DasdTest, WriteProtectedImageReadsButRefusesWritesAndFormats) {
    make_image(IMAGE_144);
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    const std::string before = read_file(image);
    // The open succeeds even with write access; protection is reported by the calls that would
    // change the medium.
    HFILE h = open_drive(OPEN_ACCESS_READWRITE);  // opens as a real drive would
    std::vector<BYTE> buf, data(DATA_AREA, 0x33);
    ASSERT_EQ(read_track(h, 3, 0, 18, buf), NO_ERROR);
    // Cylinder 3, head 0 starts at linear sector 3 * 36 = 108.
    EXPECT_EQ(buf[0], pattern_byte(3 * 36));
    EXPECT_EQ(write_track(h, 3, 0, 18, data), ERROR_WRITE_PROTECT);
    BYTE status = 0;
    EXPECT_EQ(format_track(h, 3, 0, 18, &status), ERROR_WRITE_PROTECT);
    // A start value other than 0 shows that a refused DosWrite still sets the count.
    ULONG actual = 9;
    EXPECT_EQ(DosWrite(h, data.data(), 512, &actual), ERROR_WRITE_PROTECT);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(read_file(image), before);

    make_image(0);
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    // On an empty image protection comes before the missing format, and the file must not grow.
    EXPECT_EQ(format_track(open_drive(), 0, 0, 18, &status), ERROR_WRITE_PROTECT);
    EXPECT_EQ(image_size(), 0u);
}

// ---------------------------------------------------------------- DosRead and DosWrite

TEST_F(DasdTest, ReadAndWriteFromTheCurrentPosition) {
    make_image(IMAGE_144);
    HFILE h = open_drive();
    std::vector<BYTE> buf(1024);
    ULONG pos = 0, actual = 0;
    // The position is in bytes from the start of the medium: sector 40 begins at 20480.
    ASSERT_EQ(DosSetFilePtr(h, 512 * 40, FILE_BEGIN, &pos), NO_ERROR);
    ASSERT_EQ(DosRead(h, buf.data(), 1024, &actual), NO_ERROR);
    EXPECT_EQ(actual, 1024u);
    EXPECT_EQ(buf[0], pattern_byte(40));
    EXPECT_EQ(buf[1023], pattern_byte(41));
    std::vector<BYTE> data(512, 0xAB);
    // The read moved the position on by two sectors, so this goes to 42 without another seek.
    ASSERT_EQ(DosWrite(h, data.data(), 512, &actual), NO_ERROR);  // sector 42
    // Cylinder 1, head 0 starts at linear sector 36, and table index 6 makes it 42. DosWrite and
    // the track calls thus address the same bytes.
    ASSERT_EQ(read_track(h, 1, 0, 18, buf, 6, 1), NO_ERROR);      // cylinder 1, head 0, sector 7
    EXPECT_EQ(buf[0], 0xAB);
    ASSERT_EQ(DosSetFilePtr(h, 0, FILE_END, &pos), NO_ERROR);
    // At the end a read succeeds with a count of 0, as for a file, but a write fails because a
    // medium cannot be extended.
    ASSERT_EQ(DosRead(h, buf.data(), 512, &actual), NO_ERROR);
    EXPECT_EQ(actual, 0u) << "nothing after the last sector";
    EXPECT_EQ(DosWrite(h, data.data(), 512, &actual), ERROR_SECTOR_NOT_FOUND);
}

}  // namespace
