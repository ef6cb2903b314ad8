// Which host entry a name finds: the name exactly as given always; on a
// host directory names that differ only by case are different files, and a
// name in capitals (as the programs write what users type) still finds a
// directory in another case; on a virtual floppy one name in any case. And
// the name index behind the lookups in another case: current at once,
// whoever changed the directory, without reading it again.
#include "fs_fixture.h"

#include "os2/fs/name_index.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

class NameRuleTest : public FsTest {
protected:
    static APIRET query(const std::string& name, ULONG* size = nullptr, ULONG* attr = nullptr) {
        FILESTATUS3 info{};
        APIRET rc = DosQueryPathInfo(name.c_str(), FIL_STANDARD, &info, sizeof info);
        if (size) *size = info.cbFile;
        if (attr) *attr = info.attrFile;
        return rc;
    }
    // Creates a file that must not exist yet, as the restore program does.
    static APIRET create_new(const std::string& name, const std::string& text) {
        HFILE h = 0;
        ULONG action = 0;
        APIRET rc = DosOpen(name.c_str(), &h, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                            OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr);
        if (rc) return rc;
        ULONG done = 0;
        DosWrite(h, text.data(), static_cast<ULONG>(text.size()), &done);
        DosClose(h);
        return action == FILE_CREATED ? NO_ERROR : ERROR_OPEN_FAILED;
    }
    static std::vector<std::string> files_in(const std::string& pattern) {
        std::vector<std::string> names;
        HDIR d = HDIR_CREATE;
        FILEFINDBUF3 fb{};
        ULONG count = 1;
        APIRET rc = DosFindFirst(pattern.c_str(), &d, FILE_NORMAL, &fb, sizeof fb, &count, FIL_STANDARD);
        while (rc == NO_ERROR) {
            names.emplace_back(fb.achName, fb.cchName);
            count = 1;
            rc = DosFindNext(d, &fb, sizeof fb, &count);
        }
        DosFindClose(d);
        return names;
    }
};

TEST_F(NameRuleTest, OnAHostDirectoryNamesThatDifferByCaseAreTwoFiles) {
    std::string c = map_drive('C', "c");
    mkdir((c + "/x").c_str(), 0777);
    write_file(c + "/x/xt_CONNMARK.h", "upper case");
    ASSERT_EQ(create_new("C:\\x\\xt_connmark.h", "lower"), NO_ERROR);
    EXPECT_EQ(read_file(c + "/x/xt_CONNMARK.h"), "upper case");
    EXPECT_EQ(read_file(c + "/x/xt_connmark.h"), "lower");
    EXPECT_EQ(create_new("C:\\x\\xt_connmark.h", "again"), ERROR_OPEN_FAILED);  // exactly this name exists
    ULONG size = 0;
    ASSERT_EQ(query("C:\\x\\xt_CONNMARK.h", &size), NO_ERROR);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(query("C:\\x\\xt_connmark.h", &size), NO_ERROR);
    EXPECT_EQ(size, 5u);
    // A file is found by its own name only, also when named in capitals.
    EXPECT_EQ(query("C:\\X\\XT_CONNMARK.H"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(files_in("C:\\x\\*"), (std::vector<std::string>{"xt_CONNMARK.h", "xt_connmark.h"}));
    ASSERT_EQ(DosDelete("C:\\x\\xt_connmark.h"), NO_ERROR);
    EXPECT_EQ(read_file(c + "/x/xt_CONNMARK.h"), "upper case");
    EXPECT_EQ(query("C:\\x\\xt_connmark.h"), ERROR_FILE_NOT_FOUND);
}

TEST_F(NameRuleTest, OnAHostDirectoryCapitalsFindADirectoryInAnotherCase) {
    std::string c = map_drive('C', "c");
    mkdir((c + "/Docs").c_str(), 0777);
    mkdir((c + "/Docs/Sub").c_str(), 0777);
    mkdir((c + "/readme").c_str(), 0777);
    write_file(c + "/Docs/notes.txt", "notes");
    write_file(c + "/Docs/Sub/deep.txt", "deep");
    write_file(c + "/Data.TXT", "data");
    struct {
        const char* name;
        APIRET rc;
    } cases[] = {
        {"C:\\Docs\\notes.txt", NO_ERROR},               // exactly as on the host
        {"C:\\DOCS\\notes.txt", NO_ERROR},               // a directory typed in capitals
        {"C:\\DOCS\\SUB\\deep.txt", NO_ERROR},
        {"C:\\DOCS", NO_ERROR},
        {"C:\\README", NO_ERROR},                        // a directory, also as the last name
        {"C:\\docs\\notes.txt", ERROR_PATH_NOT_FOUND},   // other cases are other names
        {"C:\\DoCs\\notes.txt", ERROR_PATH_NOT_FOUND},
        {"C:\\DOCS\\NOTES.TXT", ERROR_FILE_NOT_FOUND},   // files only by their own name
        {"C:\\DATA.TXT", ERROR_FILE_NOT_FOUND},
        {"C:\\Data.TXT", NO_ERROR},
    };
    for (const auto& k : cases) EXPECT_EQ(query(k.name), k.rc) << k.name;
    // A second directory whose name differs only by case.
    ASSERT_EQ(DosCreateDir("C:\\docs", nullptr), NO_ERROR);
    EXPECT_TRUE(exists(c + "/docs"));
    ASSERT_EQ(create_new("C:\\docs\\notes.txt", "other notes"), NO_ERROR);
    EXPECT_EQ(read_file(c + "/docs/notes.txt"), "other notes");
    EXPECT_EQ(read_file(c + "/Docs/notes.txt"), "notes");
    // Capitals take the first in byte order ("Docs" before "docs").
    EXPECT_EQ(DosCreateDir("C:\\DOCS", nullptr), ERROR_ACCESS_DENIED);
    ASSERT_EQ(create_new("C:\\DOCS\\new.txt", "new"), NO_ERROR);
    EXPECT_TRUE(exists(c + "/Docs/new.txt"));
    // An exact name made later wins.
    ASSERT_EQ(mkdir((c + "/DOCS").c_str(), 0777), 0);
    ASSERT_EQ(create_new("C:\\DOCS\\new.txt", "newest"), NO_ERROR);
    EXPECT_EQ(read_file(c + "/DOCS/new.txt"), "newest");
}

TEST_F(NameRuleTest, NamesWithoutDriveResolveAgainstTheHostDirectory) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    mkdir((tmp + "/here").c_str(), 0777);
    mkdir((tmp + "/here/Sub").c_str(), 0777);
    write_file(tmp + "/here/Sub/F.TXT", "12345");
    write_file(tmp + "/up.txt", "123");
    ASSERT_EQ(chdir((tmp + "/here").c_str()), 0);
    struct {
        std::string name;
        APIRET rc;
        ULONG size;  // checked when rc is NO_ERROR
    } cases[] = {
        {"Sub\\F.TXT", NO_ERROR, 5},
        {"SUB\\F.TXT", NO_ERROR, 5},                   // a directory typed in capitals
        {"Sub\\f.txt", ERROR_FILE_NOT_FOUND, 0},       // a file by its own name only
        {"nowhere\\..\\Sub\\F.TXT", NO_ERROR, 5},      // ".." taken lexically
        {"..\\up.txt", NO_ERROR, 3},                   // above the current directory
        {"Sub\\..\\..\\up.txt", NO_ERROR, 3},
        {"..\\..\\..\\..\\..\\..\\..\\..\\..\\tmp", NO_ERROR, 0},  // never above the host root
        {"nowhere\\F.TXT", ERROR_PATH_NOT_FOUND, 0},
    };
    for (const auto& k : cases) {
        ULONG size = 0;
        EXPECT_EQ(query(k.name, &size), k.rc) << k.name;
        if (k.rc == NO_ERROR && k.size) {
            EXPECT_EQ(size, k.size) << k.name;
        }
    }
    ASSERT_EQ(create_new("Sub\\new.txt", "made"), NO_ERROR);
    EXPECT_EQ(read_file(tmp + "/here/Sub/new.txt"), "made");
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(NameRuleTest, OnAVirtualFloppyOneNameInAnyCase) {
    std::string a = map_floppy('A', "a");
    write_file(a + "/ReadMe.Txt", "floppy");
    ULONG size = 0;
    ASSERT_EQ(query("A:\\README.TXT", &size), NO_ERROR);
    EXPECT_EQ(size, 6u);
    ASSERT_EQ(query("A:\\readme.txt", &size), NO_ERROR);
    EXPECT_EQ(create_new("A:\\readme.txt", "second"), ERROR_OPEN_FAILED);
    EXPECT_FALSE(exists(a + "/readme.txt"));
    ASSERT_EQ(DosDelete("A:\\README.TXT"), NO_ERROR);
    EXPECT_FALSE(exists(a + "/ReadMe.Txt"));
}

TEST_F(NameRuleTest, ChangesBehindTheLayerInTheSameTickAreSeen) {
    // No pause between a change and the next lookup: a directory time that
    // does not move within one clock tick must not hide anything.
    std::string d = map_floppy('D', "d");
    write_file(d + "/seed.txt", "");
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(query("D:\\NEW" + n + ".TXT"), ERROR_FILE_NOT_FOUND) << i;
        write_file(d + "/new" + n + ".txt", n);
        ASSERT_EQ(query("D:\\NEW" + n + ".TXT"), NO_ERROR) << i;
        ASSERT_EQ(std::rename((d + "/new" + n + ".txt").c_str(), (d + "/moved" + n + ".txt").c_str()), 0);
        ASSERT_EQ(query("D:\\NEW" + n + ".TXT"), ERROR_FILE_NOT_FOUND) << i;
        ASSERT_EQ(query("D:\\MOVED" + n + ".TXT"), NO_ERROR) << i;
        ASSERT_EQ(unlink((d + "/moved" + n + ".txt").c_str()), 0);
        ASSERT_EQ(query("D:\\MOVED" + n + ".TXT"), ERROR_FILE_NOT_FOUND) << i;
    }
}

TEST_F(NameRuleTest, ADirectoryIsReadOnceWhateverIsLookedUpAndCreated) {
    // Restore-like work in big directories: look for a name in capitals,
    // create it, find it in another case. The directory is read once.
    std::string d = map_floppy('D', "d");
    std::string c = map_drive('C', "c");
    for (const std::string& dir : {d, c}) {
        mkdir((dir + "/big").c_str(), 0777);
        for (int i = 0; i < 2000; ++i) write_file(dir + "/big/old" + std::to_string(i), "");
    }
    struct {
        const char* drive;
        const char* other_case;  // how the created name is found again
        APIRET found;
    } drives[] = {
        {"D:", "D:\\big\\new%d.dat", NO_ERROR},             // one name, any case
        {"C:", "C:\\big\\new%d.dat", ERROR_FILE_NOT_FOUND},  // another file's name
    };
    for (const auto& k : drives) {
        const std::size_t before = os2fs::index_listings();
        for (int i = 0; i < 1000; ++i) {
            char made[64], other[64];
            std::snprintf(made, sizeof made, "%s\\BIG\\NEW%d.DAT", k.drive, i);
            std::snprintf(other, sizeof other, k.other_case, i);
            ASSERT_EQ(query(made), ERROR_FILE_NOT_FOUND) << made;
            ASSERT_EQ(create_new(made, "x"), NO_ERROR) << made;
            ASSERT_EQ(query(made), NO_ERROR) << made;
            ASSERT_EQ(query(other), k.found) << other;
        }
        EXPECT_LE(os2fs::index_listings() - before, 2u) << k.drive;
    }
}

TEST_F(NameRuleTest, AThreadFindsAtOnceWhatAnotherHasJustCreated) {
    // One thread creates files through the layer, another behind it; a
    // third looks each one up in another case the moment it exists.
    map_floppy('D', "d");
    const std::string d = tmp + "/d";
    constexpr int COUNT = 400;
    std::atomic<int> made{0}, made_behind{0};
    std::thread creator([&] {
        for (int i = 0; i < COUNT; ++i) {
            HFILE h = 0;
            if (create(("D:\\Made" + std::to_string(i) + ".Txt").c_str(), &h) == NO_ERROR) DosClose(h);
            made.store(i + 1, std::memory_order_release);
        }
    });
    std::thread behind([&] {
        for (int i = 0; i < COUNT; ++i) {
            write_file(d + "/behind" + std::to_string(i), "b");
            made_behind.store(i + 1, std::memory_order_release);
        }
    });
    int missed = 0;
    for (int i = 0, j = 0; i < COUNT || j < COUNT;) {
        if (i < COUNT && made.load(std::memory_order_acquire) > i) {
            if (query("D:\\MADE" + std::to_string(i) + ".TXT") != NO_ERROR) ++missed;
            ++i;
        } else if (j < COUNT && made_behind.load(std::memory_order_acquire) > j) {
            if (query("D:\\BEHIND" + std::to_string(j)) != NO_ERROR) ++missed;
            ++j;
        } else {
            std::this_thread::yield();
        }
    }
    creator.join();
    behind.join();
    EXPECT_EQ(missed, 0);
}

}  // namespace
