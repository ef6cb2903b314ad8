// Files on FAT images through the layer, checked against mtools and
// fsck.fat: contents both ways, sizes, initial sizes, truncation, a full
// disk, sharing, and what a run killed in the middle leaves.
#include "fat_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

// Files are written on one side and read on the other: the layer writes and mtools reads, or the
// reverse, with fsck.fat judging the tables and chains. pattern() makes contents that can be
// rebuilt from a size and a seed, so no copy has to be kept. Handles are mostly closed before the
// image is inspected, because sizes, times and reserved space settle at the close. The killed run
// leaves its handles open on purpose, in a forked child, and the parent inspects the image after
// waitpid.
TEST_F(FatTest, FilesTheLayerWritesReadBackWithOtherTools) {
    const std::string image = floppy();
    struct Case {
        const char* name;
        std::size_t size;
    };
    // Empty, within one cluster, exactly one, one byte over, many.
    const Case cases[] = {{"A:\\EMPTY", 0}, {"A:\\ONE.BIN", 1}, {"A:\\SECTOR.BIN", 512}, {"A:\\OVER.BIN", 513},
                          {"A:\\MANY.BIN", 200000}};
    // The size doubles as the seed, so the files differ in content as well as length. All are
    // written before any is read, which would reveal a later file overwriting an earlier one.
    for (const Case& c : cases) ASSERT_EQ(put(c.name, pattern(c.size, c.size)), NO_ERROR) << c.name;
    EXPECT_EQ(fsck_findings(image), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skips the three characters "A:\", since mtools gets the name without the drive.
        EXPECT_EQ(mread(image, c.name + 3), pattern(c.size, c.size));
        EXPECT_EQ(get(c.name), pattern(c.size, c.size));
    }
}

TEST_F(FatTest, FilesOtherToolsWroteReadThroughTheLayer) {
    const std::string image = floppy(720);
    ASSERT_EQ(sh("mmd -i " + quoted(image) + " ::SUB").code, 0);
    // With clusters of 1024 bytes this fills 120 and puts 577 bytes in the last, so the chain is
    // long and its end is partial.
    const std::string big = pattern(123457, 3);
    mput(image, "SUB/ZARNPACK.001", big);
    mput(image, "SMALL.TXT", "small");
    EXPECT_EQ(get("A:\\SUB\\ZARNPACK.001"), big);
    EXPECT_EQ(get("a:\\sub\\zarnpack.001"), big);  // names in any case
    EXPECT_EQ(get("A:\\SMALL.TXT"), "small");
    FILESTATUS3 fs{};
    ASSERT_EQ(DosQueryPathInfo("A:\\SUB\\ZARNPACK.001", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.cbFile, big.size());
    EXPECT_EQ(fs.cbFileAlloc % 1024, 0u);  // whole clusters of a 720K disk
    EXPECT_EQ(fs.attrFile & FILE_DIRECTORY, 0u);
}

TEST_F(FatTest, DatesTimesAndAttributesLiveInTheEntry) {
    const std::string image = floppy();
    ASSERT_EQ(put("A:\\STAMPED.001", "data"), NO_ERROR);
    HFILE h;
    ASSERT_EQ(open_existing("A:\\STAMPED.001", &h, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    ULONG n;
    // The handle starts at offset 0, so "more" overwrites "data" and the size stays four.
    ASSERT_EQ(DosWrite(h, "more", 4, &n), NO_ERROR);
    // The backup program's close: the set stamp is set after the last
    // write and is what the file keeps.
    FILESTATUS3 fs{};
    // The set call takes the whole structure, so it is filled from the file first and only the
    // write date and time are changed.
    ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    fs.fdateLastWrite = make_fdate(2021, 6, 15);
    fs.ftimeLastWrite = make_ftime(13, 45, 30);
    ASSERT_EQ(DosSetFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    FILESTATUS3 back{};
    ASSERT_EQ(DosQueryPathInfo("A:\\STAMPED.001", FIL_STANDARD, &back, sizeof back), NO_ERROR);
    EXPECT_EQ(back.fdateLastWrite, make_fdate(2021, 6, 15));
    EXPECT_EQ(back.ftimeLastWrite, make_ftime(13, 45, 30));
    EXPECT_EQ(back.attrFile, FILE_ARCHIVED);
    const Ran dir = sh("mdir -i " + quoted(image) + " ::STAMPED.001");
    EXPECT_NE(dir.out.find("2021-06-15"), std::string::npos) << dir.out;
    EXPECT_NE(dir.out.find("13:45"), std::string::npos) << dir.out;

    // The structure still carries the stamp read above; only the attributes change, and the
    // archive bit goes with them. The read-only bit is what makes the write open and the delete
    // below fail.
    back.attrFile = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;
    ASSERT_EQ(DosSetPathInfo("A:\\STAMPED.001", FIL_STANDARD, &back, sizeof back, 0), NO_ERROR);
    const Ran attrs = sh("mattrib -i " + quoted(image) + " ::STAMPED.001");
    EXPECT_NE(attrs.out.find("SHR"), std::string::npos) << attrs.out;
    EXPECT_EQ(open_existing("A:\\STAMPED.001", &h, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("A:\\STAMPED.001"), ERROR_ACCESS_DENIED);
    // A file written without a time set afterwards takes the time of its close.
    ASSERT_EQ(put("A:\\NOW.TXT", "x"), NO_ERROR);
    ASSERT_EQ(DosQueryPathInfo("A:\\NOW.TXT", FIL_STANDARD, &back, sizeof back), NO_ERROR);
    DATETIME now;
    DosGetDateTime(&now);
    // Only the date is compared, as the clock moves on between the close and this reading.
    EXPECT_EQ(back.fdateLastWrite, make_fdate(now.year, now.month, now.day));
    EXPECT_EQ(fsck_findings(image), "");
}

TEST_F(FatTest, InitialSizeTruncationAndReplace) {
    const std::string image = floppy();
    HFILE h;
    // The backup program reserves nearly the whole disk and truncates at the end.
    ASSERT_EQ(create("A:\\ZARNPACK.001", &h, 1400000, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    // Filled with ones so that the zeros expected below can only come from DosRead.
    char probe[4] = {1, 1, 1, 1};
    ULONG n;
    ULONG pos;
    ASSERT_EQ(DosSetFilePtr(h, 1000000, FILE_BEGIN, &pos), NO_ERROR);
    ASSERT_EQ(DosRead(h, probe, sizeof probe, &n), NO_ERROR);
    EXPECT_EQ(std::string(probe, n), std::string(4, '\0'));  // reserved, never written: zeros
    // The probe moved the file pointer, and the data must start at the beginning.
    ASSERT_EQ(DosSetFilePtr(h, 0, FILE_BEGIN, &pos), NO_ERROR);
    const std::string data = pattern(70000);
    ASSERT_EQ(DosWrite(h, data.data(), static_cast<ULONG>(data.size()), &n), NO_ERROR);
    // Cuts the reserved size from 1400000 to the 70000 bytes written; without this the file would
    // keep its reserved length.
    ASSERT_EQ(DosSetFileSize(h, static_cast<ULONG>(data.size())), NO_ERROR);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(fsck_findings(image), "");
    EXPECT_EQ(mread(image, "ZARNPACK.001"), data);

    // Grown by a size change: the new part reads as zeros, on the disk too.
    ASSERT_EQ(open_existing("A:\\ZARNPACK.001", &h, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), NO_ERROR);
    // The 70000 bytes end inside cluster 137, leaving 144 bytes of slack. Growth must zero that
    // slack as well as the 20 clusters it adds.
    ASSERT_EQ(DosSetFileSize(h, 80000), NO_ERROR);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(mread(image, "ZARNPACK.001"), data + std::string(10000, '\0'));

    // Replaced: the old clusters are free again.
    ULONG action;
    ASSERT_EQ(DosOpen("A:\\ZARNPACK.001", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr),
              NO_ERROR);
    EXPECT_EQ(action, FILE_TRUNCATED);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(get("A:\\ZARNPACK.001"), "");
    EXPECT_EQ(fsck_findings(image), "");
    FSALLOCATE a{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &a, sizeof a), NO_ERROR);
    // Every data cluster of the disk, 2880 sectors less the 33 before the data: an empty file
    // holds none.
    EXPECT_EQ(a.cUnitAvail, 2847u);
}

TEST_F(FatTest, AFullDiskRefusesTheWriteAndStaysSound) {
    const std::string image = floppy(720);
    // Leaves less than 737280 - 600000 = 137280 bytes, so the loop below ends within a few blocks.
    mput(image, "OTHER.BIN", pattern(600000, 9));
    HFILE h;
    ASSERT_EQ(create("A:\\FILL.BIN", &h), NO_ERROR);
    const std::string block = pattern(32768, 5);
    ULONG n = 0, written = 0;
    APIRET rc;
    while ((rc = DosWrite(h, block.data(), static_cast<ULONG>(block.size()), &n)) == NO_ERROR) written += n;
    EXPECT_EQ(rc, ERROR_DISK_FULL);
    EXPECT_EQ(DosWrite(h, "x", 1, &n), NO_ERROR);  // what still fits is written
    FILESTATUS3 fs{};
    ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    // written counts only the accepted blocks, so this also shows that the refused block added
    // nothing to the size.
    EXPECT_EQ(fs.cbFile, written + 1);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(fsck_findings(image), "");
    EXPECT_EQ(mread(image, "OTHER.BIN"), pattern(600000, 9));
    EXPECT_EQ(mread(image, "FILL.BIN").size(), written + 1);
    HFILE big;
    // Less than one block of 32768 was free when the loop ended, so 100000 bytes cannot be
    // reserved.
    EXPECT_EQ(create("A:\\BIG.BIN", &big, 100000), ERROR_DISK_FULL);
    EXPECT_TRUE(names("A:\\BIG.BIN").empty());  // a failed create leaves nothing
}

TEST_F(FatTest, SharingModesHoldOnFatFiles) {
    floppy();
    ASSERT_EQ(put("A:\\SHARED", "x"), NO_ERROR);
    struct Case {
        ULONG first, second;
        APIRET expected;
    };
    // Sharing is checked both ways. In the last case the second open denies writing while the
    // first handle already has write access, so the newcomer is refused although the first denies
    // nothing.
    const Case cases[] = {
        {OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE,
         ERROR_SHARING_VIOLATION},
        {OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, NO_ERROR},
        {OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE,
         ERROR_SHARING_VIOLATION},
        {OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE,
         ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        HFILE h1, h2;
        ASSERT_EQ(open_existing("A:\\SHARED", &h1, c.first), NO_ERROR);
        EXPECT_EQ(open_existing("A:\\SHARED", &h2, c.second), c.expected);
        // Any open handle blocks the delete, even one opened with DENYNONE.
        EXPECT_EQ(DosDelete("A:\\SHARED"), ERROR_SHARING_VIOLATION);
        // h2 is a handle only if the second open succeeded.
        if (c.expected == NO_ERROR) DosClose(h2);
        DosClose(h1);
    }
    // Another process of the suite is refused the same way.
    HFILE h;
    ASSERT_EQ(open_existing("A:\\SHARED", &h, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    const pid_t child = fork();
    if (child == 0) {
        HFILE other;
        // The child reports through its exit status, 0 for the expected refusal; _exit keeps it
        // from running the rest of the suite or the parent's exit handlers.
        _exit(open_existing("A:\\SHARED", &other, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE) ==
                      ERROR_SHARING_VIOLATION
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DosClose(h);
    // Succeeds only if every handle opened above has been given back.
    EXPECT_EQ(DosDelete("A:\\SHARED"), NO_ERROR);
}

TEST_F(FatTest, ARunKilledInTheMiddleLeavesASoundDisk) {
    const std::string image = floppy();
    const std::string complete = pattern(100000, 11);
    const pid_t child = fork();
    if (child == 0) {
        // put closes this file, so it must survive whole whatever happens to the two left open.
        if (put("A:\\DONE.BIN", complete) != NO_ERROR) _exit(1);
        HFILE reserved, growing;
        if (create("A:\\ZARNPACK.001", &reserved, 900000) != NO_ERROR) _exit(1);
        if (create("A:\\GROWING.BIN", &growing) != NO_ERROR) _exit(1);
        const std::string block = pattern(32768);
        ULONG n;
        for (int i = 0; i < 5; ++i) {
            // The writes alternate, so both chains grow in turn while the 900000 bytes stay
            // reserved. Everything fits: 100000 + 900000 + 163840 is below the 1457664 bytes of
            // the disk.
            if (DosWrite(reserved, block.data(), 32768, &n) || DosWrite(growing, block.data(), 32768, &n)) _exit(1);
        }
        _exit(0);  // killed: neither file is closed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fsck_findings(image), "");
    EXPECT_EQ(mread(image, "DONE.BIN"), complete);
    // The full size shows without a close, so the directory entry has to be brought up to date as
    // the file grows.
    EXPECT_EQ(mread(image, "GROWING.BIN").size(), 5u * 32768);
}
