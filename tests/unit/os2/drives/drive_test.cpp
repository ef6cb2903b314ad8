// Drives, media and names.
#include "tests/unit/os2/fs/fs_fixture.h"

#include "os2/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Free bytes as the layer reports them; drives count from 1 for A:. The structure starts zeroed,
// so a failed query gives 0 besides the recorded failure.
ULONG free_bytes(ULONG drive) {
    FSALLOCATE fs{};
    EXPECT_EQ(DosQueryFSInfo(drive, FSIL_ALLOC, &fs, sizeof fs), NO_ERROR);
    return fs.cUnitAvail * fs.cSectorUnit * fs.cbSector;
}

}  // namespace

TEST_F(FsTest, VirtualFloppyCapacity) {
    std::string a = map_drive('A', "floppy");
    // This description file in the directory makes it a virtual floppy. It takes no space itself:
    // the free space just after writing it is the full capacity.
    write_file(a + "/.zarn-medium", "capacity=1457664\nwrite-protected=no\nformatted=yes\nremovable=yes\n");
    EXPECT_EQ(free_bytes(1), 1457664u);

    HFILE h;
    ASSERT_EQ(create("A:\\DATA.BIN", &h), NO_ERROR);
    std::vector<char> buf(1000, 'x');
    ULONG done;
    ASSERT_EQ(DosWrite(h, buf.data(), 1000, &done), NO_ERROR);
    EXPECT_EQ(done, 1000u);
    // Space is taken in whole sectors of 512 bytes, so 1000 bytes use two.
    EXPECT_EQ(free_bytes(1), 1457664u - 1024u);
    // Up to the last byte of the medium, then no further.
    std::vector<char> rest(1457664 - 1024 + 24, 'y');
    // The first 24 bytes fill the second sector up to 1024, and the rest takes exactly what is
    // free. Counting free space alone would refuse this write by 24 bytes.
    ASSERT_EQ(DosWrite(h, rest.data(), static_cast<ULONG>(rest.size()), &done), NO_ERROR);
    EXPECT_EQ(free_bytes(1), 0u);
    EXPECT_EQ(DosWrite(h, "z", 1, &done), ERROR_DISK_FULL);
    EXPECT_EQ(done, 0u);
    // Growing a file by its size has the same limit as writing to it.
    EXPECT_EQ(DosSetFileSize(h, 1457664 + 512), ERROR_DISK_FULL);
    // Shrinking must work on a full medium. The 100 bytes left take one sector, which the free
    // space below confirms.
    EXPECT_EQ(DosSetFileSize(h, 100), NO_ERROR);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(free_bytes(1), 1457664u - 512u);

    // An initial size beyond the free space is refused.
    HFILE h2;
    // DATA.BIN still holds 512 bytes, so a file as large as the whole medium cannot fit.
    EXPECT_EQ(create("A:\\BIG", &h2, 1457664), ERROR_DISK_FULL);
    // The refused create must not leave an empty file behind.
    EXPECT_FALSE(exists(a + "/BIG"));
    ASSERT_EQ(create("A:\\BIG", &h2, 1457664 - 512 - 8192), NO_ERROR);
    // The initial size is charged at once, before anything is written to the file.
    EXPECT_EQ(free_bytes(1), 8192u);
    DosClose(h2);
}

TEST_F(FsTest, WriteProtectedMedium) {
    std::string a = map_drive('A', "floppy");
    write_file(a + "/OLD.TXT", "old");
    // There is no line about formatting here, and the medium counts as formatted, as the
    // successful read at the end shows.
    write_file(a + "/.zarn-medium", "capacity=1457664\nwrite-protected=yes\n");
    HFILE h;
    EXPECT_EQ(create("A:\\NEW.TXT", &h), ERROR_WRITE_PROTECT);
    // Write access is refused at the open, not at the first write.
    EXPECT_EQ(open_existing("A:\\OLD.TXT", &h, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE), ERROR_WRITE_PROTECT);
    EXPECT_EQ(DosDelete("A:\\OLD.TXT"), ERROR_WRITE_PROTECT);
    EXPECT_EQ(DosCreateDir("A:\\SUB", nullptr), ERROR_WRITE_PROTECT);
    FILESTATUS3 fs{};
    // Taking the status from a successful query gives DosSetPathInfo valid data, so protection is
    // what makes it fail.
    ASSERT_EQ(DosQueryPathInfo("A:\\OLD.TXT", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(DosSetPathInfo("A:\\OLD.TXT", FIL_STANDARD, &fs, sizeof fs, 0), ERROR_WRITE_PROTECT);
    // Reading still works.
    ASSERT_EQ(open_existing("A:\\OLD.TXT", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    char buf[8];
    ULONG n;
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(n, 3u);
    DosClose(h);
}

TEST_F(FsTest, UnformattedMediumFailsEveryCall) {
    std::string a = map_drive('A', "floppy");
    // The file really exists, so the errors below come from the state of the medium and not from a
    // missing name.
    write_file(a + "/X", "x");
    write_file(a + "/.zarn-medium", "capacity=1457664\nformatted=no\n");
    HFILE h;
    EXPECT_EQ(create("A:\\NEW", &h), ERROR_NOT_DOS_DISK);
    EXPECT_EQ(open_existing("A:\\X", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), ERROR_NOT_DOS_DISK);
    // HDIR_CREATE asks DosFindFirst for a new search handle.
    HDIR d = HDIR_CREATE;
    FILEFINDBUF3 fb;
    ULONG count = 1;
    EXPECT_EQ(DosFindFirst("A:\\*", &d, FILE_NORMAL, &fb, sizeof fb, &count, FIL_STANDARD), ERROR_NOT_DOS_DISK);
    FSALLOCATE fs;
    EXPECT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &fs, sizeof fs), ERROR_NOT_DOS_DISK);
    EXPECT_EQ(DosCreateDir("A:\\D", nullptr), ERROR_NOT_DOS_DISK);
    EXPECT_EQ(DosDelete("A:\\X"), ERROR_NOT_DOS_DISK);
    FILESTATUS3 st;
    EXPECT_EQ(DosQueryPathInfo("A:\\X", FIL_STANDARD, &st, sizeof st), ERROR_NOT_DOS_DISK);
    // The drive itself can still be opened as a device.
    ULONG action;
    // OPEN_FLAGS_DASD opens the device and not a file on it, so it needs no file system. A program
    // that formats the medium depends on this.
    ASSERT_EQ(DosOpen("A:", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_FLAGS_DASD | OPEN_SHARE_DENYNONE,
                      nullptr),
              NO_ERROR);
    DosClose(h);
}

TEST_F(FsTest, ImageFileIsRawDisk) {
    const std::string img = map_drive('B', "disk.img", false);
    write_file(img, std::string(1474560, '\0'));
    HFILE h;
    // File names are not looked up inside an image, whatever it contains; it serves raw access
    // alone.
    EXPECT_EQ(create("B:\\X", &h), ERROR_NOT_DOS_DISK);
    ULONG action;
    ASSERT_EQ(DosOpen("B:", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_FLAGS_DASD | OPEN_SHARE_DENYNONE,
                      nullptr),
              NO_ERROR);
    // removable starts at 9 so that the answer 0 cannot be a leftover.
    BYTE param = 0, removable = 9;
    ULONG pl = 1, dl = 1;
    EXPECT_EQ(DosDevIOCtl(h, IOCTL_DISK, DSK_BLOCKREMOVABLE, &param, 1, &pl, &removable, 1, &dl), NO_ERROR);
    EXPECT_EQ(removable, 0);  // an image is a floppy
    DosClose(h);
}

TEST_F(FsTest, NotReadyAndInvalidDrives) {
    map_drive('B', "missing", false);
    HFILE h;
    EXPECT_EQ(create("B:\\X", &h), ERROR_NOT_READY);
    // A link whose target is gone counts as an empty drive, just like a path that does not exist.
    ASSERT_EQ(symlink((tmp + "/nowhere").c_str(), (tmp + "/dangling").c_str()), 0);
    map_drive('D', "dangling", false);
    EXPECT_EQ(create("D:\\X", &h), ERROR_NOT_READY);
    // The environment of the test run might map Q:, so the variable is removed first.
    unsetenv("ZARN_DRIVE_Q");
    EXPECT_EQ(create("Q:\\X", &h), ERROR_NOT_READY);
    FSALLOCATE fs;
    // Drive 17 is Q:, and the numbered call must give the same answer as the name above.
    EXPECT_EQ(DosQueryFSInfo(17, FSIL_ALLOC, &fs, sizeof fs), ERROR_NOT_READY);
    // These are no drive letters at all, which is a different error from a letter without a disk.
    // The character [ comes directly after Z.
    EXPECT_EQ(create("1:\\X", &h), ERROR_INVALID_DRIVE);
    EXPECT_EQ(create("[:\\X", &h), ERROR_INVALID_DRIVE);
    // Z: is 26, so 27 is the first number out of range.
    EXPECT_EQ(DosQueryFSInfo(27, FSIL_ALLOC, &fs, sizeof fs), ERROR_INVALID_DRIVE);
    ULONG action;
    // Even a raw open needs something behind the drive.
    EXPECT_EQ(DosOpen("B:", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_FLAGS_DASD, nullptr), ERROR_NOT_READY);
}

TEST_F(FsTest, DotDotStaysInsideTheDrive) {
    std::string c = map_drive('C', "c");
    write_file(c + "/X", "root x");
    FILESTATUS3 fs{};
    // The first .. cancels A, which need not exist, and the second stays at the root. The size 6
    // is the length of "root x".
    ASSERT_EQ(DosQueryPathInfo("C:\\A\\..\\..\\X", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.cbFile, 6u);
    HFILE h;
    ASSERT_EQ(create("C:\\..\\..\\..\\Y", &h), NO_ERROR);
    DosClose(h);
    EXPECT_TRUE(exists(c + "/Y"));
    // Had the dots climbed out of the drive, the file would be in the host directory above it.
    EXPECT_FALSE(exists(tmp + "/Y"));
    ASSERT_EQ(create("C:/./Z", &h), NO_ERROR);  // forward slashes separate too
    DosClose(h);
    EXPECT_TRUE(exists(c + "/Z"));
}

TEST_F(FsTest, CaseInsensitiveLookupCaseKeepingCreate) {
    std::string c = map_floppy('C', "c");  // a virtual floppy: one name, any case
    mkdir((c + "/docs").c_str(), 0777);
    write_file(c + "/docs/ReadMe.txt", "hello");
    HFILE h;
    ASSERT_EQ(open_existing("C:\\DOCS\\README.TXT", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    char buf[16] = {};
    ULONG n;
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(std::string(buf, n), "hello");
    DosClose(h);
    ASSERT_EQ(DosCreateDir("C:\\DOCS\\NewDir", nullptr), NO_ERROR);
    EXPECT_TRUE(exists(c + "/docs/NewDir"));
    // NEWDIR must find the existing NewDir instead of creating a second directory, while the new
    // file keeps the spelling given.
    ASSERT_EQ(create("C:\\docs\\NEWDIR\\Mixed.Case", &h), NO_ERROR);
    DosClose(h);
    EXPECT_TRUE(exists(c + "/docs/NewDir/Mixed.Case"));
    // Exact match first.
    write_file(c + "/docs/readme.txt", "lower");
    // Two names now differ in case alone. The one spelled exactly as asked wins, which the
    // contents "lower" tell apart from "hello".
    ASSERT_EQ(open_existing("C:\\docs\\readme.txt", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(std::string(buf, n), "lower");
    DosClose(h);
    // A missing directory on the way and a missing file at the end give different errors.
    EXPECT_EQ(open_existing("C:\\NODIR\\X", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(open_existing("C:\\docs\\nofile", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), ERROR_OPEN_FAILED);
}

TEST_F(FsTest, RepointingTheLinkChangesTheDisk) {
    mkdir((tmp + "/disk1").c_str(), 0777);
    mkdir((tmp + "/disk2").c_str(), 0777);
    write_file(tmp + "/disk1/ONE", "1");
    write_file(tmp + "/disk2/TWO", "2");
    std::string link = tmp + "/drive";
    ASSERT_EQ(symlink((tmp + "/disk1").c_str(), link.c_str()), 0);
    // The drive is mapped to the link itself, not to the directory it leads to at the moment.
    map_drive('A', "drive", false);
    FILESTATUS3 fs;
    EXPECT_EQ(DosQueryPathInfo("A:\\ONE", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(DosQueryPathInfo("A:\\TWO", FIL_STANDARD, &fs, sizeof fs), ERROR_FILE_NOT_FOUND);
    // Replacing the link is the disk change. The variable stays the same, so the layer has to
    // resolve the path again on each call.
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink((tmp + "/disk2").c_str(), link.c_str()), 0);
    EXPECT_EQ(DosQueryPathInfo("A:\\ONE", FIL_STANDARD, &fs, sizeof fs), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosQueryPathInfo("A:\\TWO", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    ASSERT_EQ(unlink(link.c_str()), 0);
    // With the link gone the drive is empty: not ready, rather than file not found.
    EXPECT_EQ(DosQueryPathInfo("A:\\TWO", FIL_STANDARD, &fs, sizeof fs), ERROR_NOT_READY);
}

TEST_F(FsTest, CodePageNames) {
    std::string c = map_floppy('C', "c");  // a virtual floppy: one name, any case
    // The three names are the cases of conversion to code page 437: a character it has, one it
    // lacks, and a byte that is not valid UTF-8.
    write_file(c + "/caf\xC3\xA9", "coffee");
    write_file(c + "/euro\xE2\x82\xAC", "money");
    write_file(c + "/bad\xFF", "bad");
    HDIR d = HDIR_CREATE;
    FILEFINDBUF3 fb;
    ULONG count = 1;
    std::vector<std::string> names;
    APIRET rc = DosFindFirst("C:\\*", &d, FILE_NORMAL, &fb, sizeof fb, &count, FIL_STANDARD);
    while (rc == NO_ERROR) {
        names.emplace_back(fb.achName, fb.cchName);
        // The call returns the number of entries found in count, so it must be set to 1 again
        // before each request.
        count = 1;
        rc = DosFindNext(d, &fb, sizeof fb, &count);
    }
    DosFindClose(d);
    // The order of a directory search is not fixed, so sort before comparing by index.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    // Whatever cannot be converted is listed as ?, while the accented letter becomes the single
    // byte 0x82.
    EXPECT_EQ(names[0], "bad?");
    EXPECT_EQ(names[1], "caf\x82");
    EXPECT_EQ(names[2], "euro?");
    HFILE h;
    // 0x90 is the capital of 0x82 in this code page, so ignoring case must cover accented letters
    // too.
    ASSERT_EQ(open_existing("C:\\CAF\x90", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    DosClose(h);
    // The ? stands for a lost character and is a wildcard, so a listed name of this kind cannot be
    // used to open the file.
    EXPECT_EQ(open_existing("C:\\euro?", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), ERROR_INVALID_NAME);
    // A new name in code page 437 is created in UTF-8.
    ASSERT_EQ(create("C:\\\x9A" "ber", &h), NO_ERROR);  // Über
    DosClose(h);
    EXPECT_TRUE(exists(c + "/\xC3\x9C" "ber"));
}

TEST_F(FsTest, CurrentDirectories) {
    std::string a = map_drive('A', "a");
    mkdir((a + "/Sub").c_str(), 0777);
    write_file(a + "/Sub/F", "f");
    ASSERT_EQ(DosSetCurrentDir("A:\\SUB"), NO_ERROR);
    char buf[64];
    ULONG cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(1, buf, &cb), NO_ERROR);
    // The directory is reported in the spelling on the disk, without the drive or a leading
    // backslash.
    EXPECT_STREQ(buf, "Sub");
    FILESTATUS3 fs;
    // A name with a drive but no backslash starts at that drive's current directory.
    EXPECT_EQ(DosQueryPathInfo("A:F", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(DosQueryPathInfo("A:..\\SUB\\F", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir("A:\\"), NO_ERROR);
    // cb passes the buffer size in and may be changed by the call, so it is set again.
    cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(1, buf, &cb), NO_ERROR);
    // At the root the current directory is an empty string.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(DosSetCurrentDir("A:\\NOPE"), ERROR_PATH_NOT_FOUND);
    // A bare drive names its root whatever the current directory.
    ASSERT_EQ(DosSetCurrentDir("A:\\SUB"), NO_ERROR);
    EXPECT_EQ(DosQueryPathInfo("A:", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile & FILE_DIRECTORY, FILE_DIRECTORY);
    // The current directory is Sub, so this asks for SUB inside it, not for Sub itself.
    EXPECT_EQ(DosQueryPathInfo("A:SUB", FIL_STANDARD, &fs, sizeof fs), ERROR_FILE_NOT_FOUND);
    // Go back to the root, so the current directory does not carry over into other tests of the
    // process.
    ASSERT_EQ(DosSetCurrentDir("A:\\"), NO_ERROR);
    ULONG disk, map;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    // Disks count from 1, so 3 is C:. In the map bit 0 stands for A:, which this test has mapped.
    EXPECT_EQ(disk, 3u);
    EXPECT_TRUE(map & 1u);
}

TEST_F(FsTest, NamesWithoutDriveUseTheHostDirectory) {
    char old[4096];
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(tmp.c_str()), 0);
    HFILE h;
    ASSERT_EQ(create("ZARNSAV.LOG", &h), NO_ERROR);
    DosClose(h);
    EXPECT_TRUE(exists(tmp + "/ZARNSAV.LOG"));
    FILESTATUS3 fs;
    EXPECT_EQ(DosQueryPathInfo("ZARNSAV.LOG", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    // A host directory: a name in another case is another file.
    EXPECT_EQ(DosQueryPathInfo("zarnsav.log", FIL_STANDARD, &fs, sizeof fs), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(FsTest, FreeSpaceOfTheHostIsClamped) {
    map_drive('C', "c");
    FSALLOCATE fs{};
    ASSERT_EQ(DosQueryFSInfo(3, FSIL_ALLOC, &fs, sizeof fs), NO_ERROR);
    // Widening the first factor makes the product 64 bits wide, so a value too large cannot wrap
    // and slip under the limit.
    std::uint64_t bytes = std::uint64_t{fs.cUnitAvail} * fs.cSectorUnit * fs.cbSector;
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, 0x7FFFFFFFu);
    // The same product as a program with 32-bit signed arithmetic would compute it; it must stay
    // positive.
    EXPECT_GT(static_cast<LONG>(fs.cUnitAvail * fs.cSectorUnit * fs.cbSector), 0);
}

// A list of media: the first is in the drive, os2_media_insert changes it,
// a new value of the variable starts again at its first medium.
TEST_F(FsTest, ListOfMedia) {
    const std::string one = map_drive('L', "one"), two = map_drive('M', "two");
    write_file(one + "/ONE.TXT", "1");
    write_file(two + "/TWO.TXT", "2");
    const std::string missing = tmp + "/missing";
    // The elements are separated by colons. Leaving out the empty one gives index 0 to one, 1 to
    // the missing path and 2 to two.
    const std::string list = one + "::" + missing + ":" + two;
    setenv("ZARN_DRIVE_L", list.c_str(), 1);

    EXPECT_EQ(os2_media_count('L'), 3);  // the empty element is no medium
    EXPECT_EQ(os2_media_current('L'), 0);
    FILESTATUS3 info{};
    EXPECT_EQ(DosQueryPathInfo("L:\\ONE.TXT", FIL_STANDARD, &info, sizeof info), NO_ERROR);
    char cause[128];
    // False means there is nothing to explain: the drive is ready.
    EXPECT_FALSE(os2_drive_cause('L', cause, sizeof cause));

    // Inserting checks the index, not the path. A medium that does not exist can be put in, and
    // the drive is then not ready.
    ASSERT_TRUE(os2_media_insert('L', 1));
    EXPECT_EQ(DosQueryPathInfo("L:\\ONE.TXT", FIL_STANDARD, &info, sizeof info), ERROR_NOT_READY);
    ASSERT_TRUE(os2_drive_cause('L', cause, sizeof cause));
    EXPECT_EQ(std::string(cause), "ZARN_DRIVE_L=" + missing + ": no such file or directory");

    // The drive letter may be given in either case.
    ASSERT_TRUE(os2_media_insert('l', 2));
    EXPECT_EQ(os2_media_current('L'), 2);
    EXPECT_EQ(DosQueryPathInfo("L:\\TWO.TXT", FIL_STANDARD, &info, sizeof info), NO_ERROR);
    char path[256];
    ASSERT_TRUE(os2_media_path('L', 2, path, sizeof path));
    EXPECT_EQ(std::string(path), two);
    // Indices run from 0 to 2. A refused insert leaves the current medium in place, as the check
    // below confirms.
    EXPECT_FALSE(os2_media_insert('L', 3));
    EXPECT_FALSE(os2_media_path('L', 3, path, sizeof path));
    EXPECT_EQ(os2_media_current('L'), 2);

    const std::string reversed = two + ":" + one;
    // The current index was 2, which this list of two does not have. The new value puts its own
    // first medium in the drive.
    setenv("ZARN_DRIVE_L", reversed.c_str(), 1);
    EXPECT_EQ(os2_media_current('L'), 0);
    EXPECT_EQ(DosQueryPathInfo("L:\\TWO.TXT", FIL_STANDARD, &info, sizeof info), NO_ERROR);

    // A single path is the one medium, always in the drive.
    EXPECT_EQ(os2_media_count('M'), 1);
    // Inserting the medium that is already in the drive succeeds; index 1 is past the end of a
    // list of one.
    EXPECT_TRUE(os2_media_insert('M', 0));
    EXPECT_FALSE(os2_media_insert('M', 1));
}

TEST_F(FsTest, CauseOfADriveNotReady) {
    char cause[128];
    unsetenv("ZARN_DRIVE_N");
    EXPECT_EQ(os2_media_count('N'), 0);
    // With no variable set there is no path to show, so the text names the variable to set.
    ASSERT_TRUE(os2_drive_cause('N', cause, sizeof cause));
    EXPECT_STREQ(cause, "drive N: is not mapped: set ZARN_DRIVE_N");
    const std::string path = map_drive('N', "gone", false);
    ASSERT_TRUE(os2_drive_cause('N', cause, sizeof cause));
    EXPECT_EQ(std::string(cause), "ZARN_DRIVE_N=" + path + ": no such file or directory");
    // The path exists but is a character device, which gives another text than a missing path.
    setenv("ZARN_DRIVE_N", "/dev/null", 1);
    ASSERT_TRUE(os2_drive_cause('N', cause, sizeof cause));
    EXPECT_STREQ(cause, "ZARN_DRIVE_N=/dev/null: not a directory, image file or block device");
    // Without the argument false map_drive also creates the directory, so the drive becomes ready.
    map_drive('N', "here");
    EXPECT_FALSE(os2_drive_cause('N', cause, sizeof cause));
}
