// FAT images as drives: what makes an image a disk with a file system,
// free space and label, write protection, damaged volumes, and the image
// still usable as a raw floppy.
#include "fat_fixture.h"
#include "os2/byte_fields.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// These tests make floppy and FAT16 images with the host's tools, or raw files without them, map
// them as drive A, and look at each image both through the Dos calls and through mdir, mcopy and
// fsck.fat. The helper here queries drive 1, which is A, and doubles as the probe for a mounted
// file system: ERROR_NOT_DOS_DISK in its code means the image holds none. Several tests change the
// image file directly between calls, so they depend on the layer noticing the new bytes at the
// next call.
FSALLOCATE allocation(APIRET* rc) {
    FSALLOCATE a{};
    *rc = DosQueryFSInfo(1, FSIL_ALLOC, &a, sizeof a);
    return a;
}

// Overwrites bytes of an image in place.
void patch(const std::string& path, long offset, const std::string& bytes) {
    // Mode "r+b" keeps the rest of the image and its size; "wb" would empty it first. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, offset, SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Low byte first, the order of boot sector fields: 500 is 0x01F4 and becomes F4 01. The braces
// choose the list constructor, so the string has two characters even when one of them is zero.
// Values above 0xFFFF lose their upper bits.
std::string u16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

}  // namespace

TEST_F(FatTest, FreeSpaceAndGeometryAreTheVolumes) {
    struct Case {
        unsigned kilobytes;
        ULONG sectors_per_unit;
    };
    for (Case c : {Case{720, 2}, Case{1200, 1}, Case{1440, 1}, Case{2880, 2}}) {
        SCOPED_TRACE(c.kilobytes);
        const std::string image = floppy(c.kilobytes, "f" + std::to_string(c.kilobytes) + ".img");
        APIRET rc;
        FSALLOCATE a = allocation(&rc);
        ASSERT_EQ(rc, NO_ERROR);
        EXPECT_EQ(a.cbSector, 512);
        EXPECT_EQ(a.cSectorUnit, c.sectors_per_unit);
        // mdir's "bytes free" is the same count.
        const Ran dir = sh("mdir -i " + quoted(image) + " ::");
        // Cuts the text before " bytes free", then takes its last line and keeps only the digits,
        // because mdir groups them with spaces: "1 457 664" becomes 1457664.
        const std::string free_text = dir.out.substr(0, dir.out.find(" bytes free"));
        std::string digits;
        for (char ch : free_text.substr(free_text.find_last_of('\n') + 1))
            if (ch >= '0' && ch <= '9') digits += ch;
        // Widening the first factor makes the whole product 64-bit.
        EXPECT_EQ(std::uint64_t{a.cUnitAvail} * a.cSectorUnit * a.cbSector, std::stoull(digits)) << dir.out;
        ASSERT_EQ(put("A:\\DATA.BIN", pattern(5000)), NO_ERROR);
        const ULONG unit = a.cSectorUnit * a.cbSector;
        FSALLOCATE after = allocation(&rc);
        // 5000 bytes round up to whole units: 10 of 512 bytes or 5 of 1024. The new directory
        // entry costs no unit, since the root directory of these floppies has a fixed area of its
        // own.
        EXPECT_EQ(after.cUnitAvail, a.cUnitAvail - (5000 + unit - 1) / unit);
    }
}

TEST_F(FatTest, LabelAndSerialComeFromTheVolume) {
    const std::string image = floppy();
    ASSERT_EQ(sh("mlabel -i " + quoted(image) + " ::BACKUPS").code, 0);
    FSINFO info{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_VOLSER, &info, sizeof info), NO_ERROR);
    // The length comes from cch, not from a terminating zero.
    EXPECT_EQ(std::string(info.vol.szVolLabel, info.vol.cch), "BACKUPS");
    EXPECT_NE(info.ulVSN, 0u);
    // The label is no file: finds never list it, deleting everything keeps it.
    EXPECT_TRUE(names("A:\\*", FILE_NORMAL | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY).empty());
    EXPECT_NE(sh("mlabel -s -i " + quoted(image) + " ::").out.find("BACKUPS"), std::string::npos);
}

TEST_F(FatTest, ImagesWithoutAFileSystemAreUnformattedDisks) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string raw_header(1474560, '\0');
    // The explicit length 19 is needed because the literal contains zero bytes, at the first of
    // which a plain conversion would stop. Replacing 19 bytes with 19 keeps the size at 1474560,
    // which is 1440 KB.
    raw_header.replace(0, 19, std::string("\xA7\x00\x21\x55\x00\x00ZARNPACK.001\x00", 19));
    std::string formatted_by_layer(1474560, '\xF6');
    const Case cases[] = {
        {"empty", std::string()},
        {"zero-filled", std::string(1474560, '\0')},
        {"raw backup disk", raw_header},
        {"formatted by the raw mode", formatted_by_layer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = map_drive('A', "raw.img", false);
        write_file(image, c.bytes);
        APIRET rc;
        allocation(&rc);
        EXPECT_EQ(rc, ERROR_NOT_DOS_DISK);
        HFILE h;
        EXPECT_EQ(create("A:\\#ZARNSAV.###", &h), ERROR_NOT_DOS_DISK);
        EXPECT_EQ(DosDelete("A:\\X"), ERROR_NOT_DOS_DISK);
        // names() drops the error code, so an empty list alone would not tell an unformatted disk
        // from an empty one; the calls above pin down the code.
        EXPECT_TRUE(names("A:\\*").empty());
        // Still a floppy drive for device I/O.
        ULONG action;
        // OPEN_FLAGS_DASD opens the drive itself and not a file on it, so no file system is
        // needed.
        ASSERT_EQ(DosOpen("A:", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_FLAGS_DASD | OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
                  NO_ERROR);
        DosClose(h);
    }
}

TEST_F(FatTest, UnsoundBootSectorsAreNoFileSystem) {
    struct Case {
        const char* what;
        long offset;
        std::string bytes;
    };
    // Each entry spoils one boot sector field of a good floppy. Zero bytes are built with
    // std::string(1, '\0'), because the literal "\0" would convert to an empty string and patch
    // nothing. The volume size of 5760 sectors is twice the 2880 the image has, and a table of one
    // sector holds only 341 entries of 12 bits.
    const Case cases[] = {
        {"no jump instruction", 0, std::string(1, '\0')},
        {"sector size not a power of two", 11, u16(500)},
        {"three sectors a cluster", 13, "\x03"},
        {"no reserved sector", 14, u16(0)},
        {"no table", 16, std::string(1, '\0')},
        {"no root directory", 17, u16(0)},
        {"a volume larger than the image", 19, u16(5760)},
        {"a media byte that is none", 21, "\x12"},
        {"a table too small for the clusters", 22, u16(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Formatted anew for each case, so that the patched field is the only thing wrong.
        const std::string image = floppy();
        patch(image, c.offset, c.bytes);
        APIRET rc;
        allocation(&rc);
        EXPECT_EQ(rc, ERROR_NOT_DOS_DISK);
    }
}

TEST_F(FatTest, DamagedChainsGiveErrorsNotHangs) {
    struct Case {
        const char* what;
        unsigned next;  // what the file's first cluster's table entry is made to hold
    };
    // The file's first cluster is 2; 12-bit entries of clusters 2 and 3 lie
    // in bytes 3 to 5 of each table copy.
    const Case cases[] = {
        {"a loop onto itself", 2},
        {"a cluster beyond the volume", 3000},
        {"a free cluster inside the chain", 0},
        {"a bad cluster", 0xFF7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = floppy();
        // 5000 bytes take ten clusters of 512 bytes, so the chain has to go on past cluster 2 and
        // a reader must follow the entry changed below.
        mput(image, "BIG.BIN", pattern(5000));
        // Cluster 2's entry: the low 12 bits of bytes 3 and 4 (both copies).
        for (long table : {512L, 512L + 9 * 512}) {
            // The first table follows the single reserved sector, at byte 512; the second lies
            // nine sectors later, at 5120. Both get the same change, so neither copy still holds
            // the good chain.
            FILE* f = fopen(image.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            unsigned char b[2];
            fseek(f, table + 3, SEEK_SET);
            ASSERT_EQ(fread(b, 1, 2, f), 2u);
            b[0] = static_cast<unsigned char>(c.next & 0xFF);
            // The upper half of this byte belongs to cluster 3's entry and is kept. For 3000,
            // which is 0xBB8, the first byte becomes B8 and the lower half of this one B.
            b[1] = static_cast<unsigned char>((b[1] & 0xF0) | ((c.next >> 8) & 0x0F));
            // Goes back over the two bytes just read; C also requires a reposition between reading
            // and writing on the same stream.
            fseek(f, table + 3, SEEK_SET);
            fwrite(b, 1, 2, f);
            fclose(f);
        }
        APIRET rc;
        get("A:\\BIG.BIN", &rc);
        // get() hands back the code that ended its loop, so a chain that ran in circles would show
        // as a test that does not finish.
        EXPECT_EQ(rc, ERROR_SECTOR_NOT_FOUND);
        // The damaged file can still be deleted; nothing else is freed.
        EXPECT_EQ(DosDelete("A:\\BIG.BIN"), NO_ERROR);
        EXPECT_TRUE(names("A:\\*").empty());
    }
}

TEST_F(FatTest, WriteProtectionIsTheImagesModeBits) {
    const std::string image = floppy();
    mput(image, "OLD.TXT", "old");
    // Takes away all write bits; the read further down must still work.
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    HFILE h;
    EXPECT_EQ(create("A:\\#ZARNSAV.###", &h), ERROR_WRITE_PROTECT);
    EXPECT_EQ(open_existing("A:\\OLD.TXT", &h, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), ERROR_WRITE_PROTECT);
    EXPECT_EQ(DosDelete("A:\\OLD.TXT"), ERROR_WRITE_PROTECT);
    EXPECT_EQ(DosCreateDir("A:\\D", nullptr), ERROR_WRITE_PROTECT);
    FILESTATUS3 fs{};
    EXPECT_EQ(DosSetPathInfo("A:\\OLD.TXT", FIL_STANDARD, &fs, sizeof fs, 0), ERROR_WRITE_PROTECT);
    EXPECT_EQ(get("A:\\OLD.TXT"), "old");
    // The tab moved back: writable again, also for a volume mounted before.
    ASSERT_EQ(open_existing("A:\\OLD.TXT", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    // The handle opened under protection stays open across the next write, so the layer can't go
    // by what it found when that handle was opened.
    ASSERT_EQ(chmod(image.c_str(), 0644), 0);
    EXPECT_EQ(put("A:\\NEW.TXT", "new"), NO_ERROR);
    DosClose(h);
    EXPECT_EQ(fsck_findings(image), "");
}

TEST_F(FatTest, ChangesByOtherProgramsAreSeenWhileFilesAreOpen) {
    const std::string image = floppy();
    ASSERT_EQ(put("A:\\KEEP.TXT", "keep"), NO_ERROR);
    HFILE h;
    // Held open while mcopy writes, so that the drive is in use when its tables and directory
    // change underneath.
    ASSERT_EQ(open_existing("A:\\KEEP.TXT", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    mput(image, "ADDED.TXT", "added by mcopy");
    // Directory order, not alphabetical: ADDED.TXT took the entry after KEEP.TXT.
    EXPECT_EQ(names("A:\\*"), (std::vector<std::string>{"KEEP.TXT", "ADDED.TXT"}));
    EXPECT_EQ(get("A:\\ADDED.TXT"), "added by mcopy");
    // The layer allocates around what the other program took.
    ASSERT_EQ(put("A:\\MORE.BIN", pattern(3000)), NO_ERROR);
    DosClose(h);
    EXPECT_EQ(fsck_findings(image), "");
    EXPECT_EQ(mread(image, "ADDED.TXT"), "added by mcopy");
    EXPECT_EQ(mread(image, "MORE.BIN"), pattern(3000));
}

TEST_F(FatTest, TheSameImageIsARawFloppyToo) {
    const std::string image = floppy();
    HFILE h;
    ULONG action;
    ASSERT_EQ(DosOpen("A:", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_FLAGS_DASD | OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, nullptr),
              NO_ERROR);
    unsigned char sector[512];
    ULONG n;
    ASSERT_EQ(DosRead(h, sector, sizeof sector, &n), NO_ERROR);
    // 0xEB is the x86 short jump that a boot sector starts with, so the read came from the very
    // start of the image.
    EXPECT_EQ(sector[0], 0xEB);
    // Raw mode writes over the file system; the drive is then unformatted
    // for the file calls.
    std::memset(sector, 0, sizeof sector);
    ULONG pos;
    // The read left the pointer at 512. Without going back, the zeros would land on the first
    // table and the boot sector would survive.
    ASSERT_EQ(DosSetFilePtr(h, 0, FILE_BEGIN, &pos), NO_ERROR);
    ASSERT_EQ(DosWrite(h, sector, sizeof sector, &n), NO_ERROR);
    DosClose(h);
    APIRET rc;
    allocation(&rc);
    EXPECT_EQ(rc, ERROR_NOT_DOS_DISK);
}

TEST_F(FatTest, Fat16VolumesOnLargerImages) {
    const std::string image = fat16(20000);
    // Large enough for a chain of many clusters, and read back by get() in pieces of 7000 bytes
    // that do not line up with them.
    const std::string data = pattern(300000, 7);
    ASSERT_EQ(DosCreateDir("A:\\SUB", nullptr), NO_ERROR);
    ASSERT_EQ(put("A:\\SUB\\DATA.BIN", data), NO_ERROR);
    EXPECT_EQ(get("A:\\SUB\\DATA.BIN"), data);
    EXPECT_EQ(fsck_findings(image), "");
    EXPECT_EQ(mread(image, "SUB/DATA.BIN"), data);
    APIRET rc;
    FSALLOCATE a = allocation(&rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_GT(a.cUnit, 4085u);  // more clusters than FAT12 can count
}
