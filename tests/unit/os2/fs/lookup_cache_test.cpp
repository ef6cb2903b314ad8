// Case-insensitive lookups (on virtual floppies: one name, any case) and
// what the layer keeps between calls: changes made behind the layer's back
// are seen, a drive link re-pointed between calls swaps the disk, the
// medium descriptor stays invisible, big directories behave as small ones.
#include "fs_fixture.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

class LookupCacheTest : public FsTest {
protected:
    static APIRET query(const std::string& name) {
        FILESTATUS3 info{};
        return DosQueryPathInfo(name.c_str(), FIL_STANDARD, &info, sizeof info);
    }
    // Contents of the file an OS/2 name opens ("" when it does not open).
    static std::string content(const std::string& name) {
        HFILE h = 0;
        if (open_existing(name.c_str(), &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE) != NO_ERROR) return "";
        char buf[64] = {};
        ULONG got = 0;
        DosRead(h, buf, sizeof buf - 1, &got);
        DosClose(h);
        return std::string(buf, got);
    }
    // A change made in the same clock tick as the last one may leave a
    // coarse-grained directory time as it was; wait for the next tick so
    // that a change behind the layer's back is a visible change.
    static void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
};

TEST_F(LookupCacheTest, CreateBehindTheLayerIsFoundWithoutRegardToCase) {
    std::string d = map_floppy('D', "d");
    write_file(d + "/other.txt", "x");
    EXPECT_EQ(query("D:\\NEW.TXT"), ERROR_FILE_NOT_FOUND);  // reads the directory
    next_tick();
    write_file(d + "/new.txt", "behind");
    EXPECT_EQ(query("D:\\NEW.TXT"), NO_ERROR);
    EXPECT_EQ(content("D:\\NEW.TXT"), "behind");
}

TEST_F(LookupCacheTest, RenameAndDeleteBehindTheLayerAreSeenAtOnce) {
    std::string d = map_floppy('D', "d");
    write_file(d + "/old.txt", "old");
    write_file(d + "/gone.txt", "gone");
    EXPECT_EQ(content("D:\\OLD.TXT"), "old");  // found without regard to case
    EXPECT_EQ(content("D:\\GONE.TXT"), "gone");
    // No wait: a rename or delete is seen at the very next call.
    ASSERT_EQ(std::rename((d + "/old.txt").c_str(), (d + "/renamed.txt").c_str()), 0);
    ASSERT_EQ(unlink((d + "/gone.txt").c_str()), 0);
    EXPECT_EQ(query("D:\\OLD.TXT"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query("D:\\GONE.TXT"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(content("D:\\RENAMED.TXT"), "old");
}

TEST_F(LookupCacheTest, FirstInByteOrderAndExactMatchFirst) {
    std::string d = map_floppy('D', "d");
    write_file(d + "/aBc", "lower-a");
    write_file(d + "/Abc", "upper-a");
    EXPECT_EQ(content("D:\\ABC"), "upper-a");  // "Abc" < "aBc" in byte order
    EXPECT_EQ(content("D:\\aBc"), "lower-a");  // exact match first
    ASSERT_EQ(unlink((d + "/Abc").c_str()), 0);
    EXPECT_EQ(content("D:\\ABC"), "lower-a");
    next_tick();
    write_file(d + "/ABC", "exact");
    EXPECT_EQ(content("D:\\ABC"), "exact");
    EXPECT_EQ(content("D:\\abC"), "exact");  // "ABC" is first in byte order
}

TEST_F(LookupCacheTest, NamesCreatedThroughTheLayerAreFoundAtOnce) {
    std::string d = map_floppy('D', "d");
    write_file(d + "/seed", "");
    EXPECT_EQ(query("D:\\MADE.TXT"), ERROR_FILE_NOT_FOUND);
    HFILE h = 0;
    ASSERT_EQ(create("D:\\Made.Txt", &h), NO_ERROR);
    ULONG done = 0;
    ASSERT_EQ(DosWrite(h, "made", 4, &done), NO_ERROR);
    DosClose(h);
    EXPECT_TRUE(exists(d + "/Made.Txt"));
    EXPECT_EQ(content("D:\\MADE.TXT"), "made");
    ULONG action = 0;
    EXPECT_EQ(DosOpen("D:\\made.txt", &h, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr),
              ERROR_OPEN_FAILED);
    EXPECT_FALSE(exists(d + "/made.txt"));
}

TEST_F(LookupCacheTest, ThousandsOfEntriesBehaveAsBefore) {
    std::string d = map_floppy('D', "d");
    mkdir((d + "/big").c_str(), 0777);
    for (int i = 0; i < 3000; ++i) write_file(d + "/big/file" + std::to_string(i) + ".txt", std::to_string(i));
    // Restore-like: look for each new name, then create it.
    for (int i = 0; i < 3000; ++i) {
        std::string name = "D:\\BIG\\NEW" + std::to_string(i) + ".DAT";
        ASSERT_EQ(query(name), ERROR_FILE_NOT_FOUND) << name;
        HFILE h = 0;
        ULONG action = 0;
        ASSERT_EQ(DosOpen(name.c_str(), &h, &action, 0, FILE_NORMAL,
                          OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                          OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr),
                  NO_ERROR)
            << name;
        ASSERT_EQ(action, FILE_CREATED);
        DosClose(h);
    }
    for (int i = 0; i < 3000; i += 7) {
        EXPECT_EQ(content("D:\\BIG\\FILE" + std::to_string(i) + ".TXT"), std::to_string(i));
        EXPECT_EQ(query("D:\\big\\new" + std::to_string(i) + ".dat"), NO_ERROR);
    }
    EXPECT_EQ(query("D:\\BIG\\FILE3000.TXT"), ERROR_FILE_NOT_FOUND);
    // Behind the layer's back, in the big directory.
    ASSERT_EQ(unlink((d + "/big/file42.txt").c_str()), 0);
    EXPECT_EQ(query("D:\\BIG\\FILE42.TXT"), ERROR_FILE_NOT_FOUND);
    next_tick();
    write_file(d + "/big/late.txt", "late");
    EXPECT_EQ(content("D:\\BIG\\LATE.TXT"), "late");
}

TEST_F(LookupCacheTest, RepointedDriveLinkSwapsTheDiskBetweenCalls) {
    std::string a = tmp + "/disk-a", b = tmp + "/disk-b", link = tmp + "/drive";
    mkdir(a.c_str(), 0777);
    mkdir(b.c_str(), 0777);
    write_file(a + "/only-a.txt", "a");
    write_file(a + "/.zarn-medium", "write-protected=yes\n");
    write_file(b + "/only-b.txt", "b");
    write_file(b + "/.zarn-medium", "removable=yes\n");
    ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
    map_drive('E', "drive", false);
    EXPECT_EQ(content("E:\\ONLY-A.TXT"), "a");
    EXPECT_EQ(query("E:\\ONLY-B.TXT"), ERROR_FILE_NOT_FOUND);
    HFILE h = 0;
    EXPECT_EQ(create("E:\\NEW.TXT", &h), ERROR_WRITE_PROTECT);
    // Re-point the link: the next call sees the other disk.
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(b.c_str(), link.c_str()), 0);
    EXPECT_EQ(query("E:\\ONLY-A.TXT"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(content("E:\\ONLY-B.TXT"), "b");
    ASSERT_EQ(create("E:\\NEW.TXT", &h), NO_ERROR);
    DosClose(h);
    EXPECT_TRUE(exists(b + "/NEW.TXT"));
    // And back: the descriptor of the first disk holds again.
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
    EXPECT_EQ(create("E:\\NEW.TXT", &h), ERROR_WRITE_PROTECT);
    EXPECT_EQ(content("E:\\ONLY-A.TXT"), "a");
}

TEST_F(LookupCacheTest, DescriptorStaysInvisibleInALookedUpRoot) {
    std::string d = map_floppy('D', "d");
    write_file(d + "/.zarn-medium", "removable=yes\n");
    write_file(d + "/x.txt", "x");
    EXPECT_EQ(content("D:\\X.TXT"), "x");  // the root has been read
    EXPECT_EQ(query("D:\\.ZARN-MEDIUM"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query("D:\\.Zarn-Medium"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query("D:\\.zarn-medium"), ERROR_FILE_NOT_FOUND);
    HFILE h = 0;
    EXPECT_NE(open_existing("D:\\.ZARN-MEDIUM", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    // Below the root the name is an ordinary file.
    mkdir((d + "/sub").c_str(), 0777);
    write_file(d + "/sub/.zarn-medium", "plain");
    EXPECT_EQ(content("D:\\SUB\\.ZARN-MEDIUM"), "plain");
}

TEST_F(LookupCacheTest, ExactPathsLinksAndFilesInTheMiddle) {
    std::string d = map_floppy('D', "d");
    mkdir((d + "/sub").c_str(), 0777);
    write_file(d + "/sub/file.txt", "12345");
    ASSERT_EQ(symlink("file.txt", (d + "/sub/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (d + "/sub/dangling").c_str()), 0);
    ASSERT_EQ(symlink("sub", (d + "/linkdir").c_str()), 0);
    struct {
        const char* name;
        APIRET rc;
        ULONG size;  // checked when rc is NO_ERROR
    } cases[] = {
        {"D:\\sub\\file.txt", NO_ERROR, 5},        // exactly as on the host
        {"D:\\SUB\\FILE.TXT", NO_ERROR, 5},        // another case
        {"D:\\sub\\link.txt", NO_ERROR, 5},        // a link is what it points to
        {"D:\\linkdir\\file.txt", NO_ERROR, 5},    // through a linked directory
        {"D:\\sub\\dangling", ERROR_FILE_NOT_FOUND, 0},
        {"D:\\sub\\file.txt\\x", ERROR_PATH_NOT_FOUND, 0},  // a file is no directory
        {"D:\\sub\\missing.txt", ERROR_FILE_NOT_FOUND, 0},
        {"D:\\missing\\file.txt", ERROR_PATH_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        FILESTATUS3 info{};
        EXPECT_EQ(DosQueryPathInfo(c.name, FIL_STANDARD, &info, sizeof info), c.rc) << c.name;
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(info.cbFile, c.size) << c.name;
        }
    }
}

TEST_F(LookupCacheTest, DescriptorRewrittenBetweenCallsTakesEffect) {
    std::string d = map_floppy('D', "d");
    write_file(d + "/.zarn-medium", "write-protected=yes\n");
    HFILE h = 0;
    EXPECT_EQ(create("D:\\A.TXT", &h), ERROR_WRITE_PROTECT);
    write_file(d + "/.zarn-medium", "write-protected=no\n");
    ASSERT_EQ(create("D:\\A.TXT", &h), NO_ERROR);
    DosClose(h);
    ASSERT_EQ(unlink((d + "/.zarn-medium").c_str()), 0);
    EXPECT_EQ(create("D:\\B.TXT", &h), NO_ERROR);
    DosClose(h);
    write_file(d + "/.zarn-medium", "formatted=no\n");
    EXPECT_EQ(query("D:\\A.TXT"), ERROR_NOT_DOS_DISK);
}

TEST_F(LookupCacheTest, ThreadsLookUpAndCreateTogether) {
    std::string d = map_floppy('D', "d");
    for (int i = 0; i < 200; ++i) write_file(d + "/f" + std::to_string(i), std::to_string(i));
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                if (query("D:\\F" + std::to_string(i)) != NO_ERROR) ++wrong[t];
                if (query("D:\\G" + std::to_string(t) + "_" + std::to_string(i)) != ERROR_FILE_NOT_FOUND) ++wrong[t];
                HFILE h = 0;
                if (create(("D:\\T" + std::to_string(t) + "_" + std::to_string(i)).c_str(), &h) != NO_ERROR)
                    ++wrong[t];
                else
                    DosClose(h);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
    EXPECT_EQ(query("D:\\t3_199"), NO_ERROR);
}

}  // namespace
