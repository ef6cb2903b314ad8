// New files that take a name only when they are whole (OPEN_FLAGS_PRIVATE,
// DosCloseNewFile, DosMoveFile), on host directories, virtual floppies and
// FAT images; and DosSameFile.
#include "tests/unit/os2/fat/fat_fixture.h"
#include "os2/same_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != ".." && e->d_name[0] != '.')
                out.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A private new file with the given bytes, still open.
HFILE new_file(const char* name, const std::string& bytes) {
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(name, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_PRIVATE, nullptr),
              NO_ERROR);
    ULONG n = 0;
    EXPECT_EQ(DosWrite(h, bytes.data(), static_cast<ULONG>(bytes.size()), &n), NO_ERROR);
    return h;
}

}  // namespace

TEST_F(FsTest, ANewFileHasNoNameUntilItIsClosedIntoPlace) {
    const std::string d = map_drive('C', "c") + "/d";
    mkdir(d.c_str(), 0777);
    write_file(d + "/old.txt", "old");
    write_file(d + "/ro.txt", "read-only");
    chmod((d + "/ro.txt").c_str(), 0444);
    mkdir((d + "/sub").c_str(), 0777);
    mkdir((tmp + "/outside").c_str(), 0777);
    write_file(tmp + "/outside/victim", "victim");
    ASSERT_EQ(symlink((tmp + "/outside/victim").c_str(), (d + "/link.txt").c_str()), 0);
    const std::vector<std::string> before = listing(d);

    struct Case {
        const char* name;
        ULONG flags;
        APIRET rc;
        const char* host;      // what stands under the name afterwards
        const char* content;
    } cases[] = {
        {"C:\\d\\new.txt", 0, NO_ERROR, "new.txt", "fresh"},
        {"C:\\d\\old.txt", 0, ERROR_ACCESS_DENIED, "old.txt", "old"},
        {"C:\\d\\old.txt", MOVE_REPLACE, NO_ERROR, "old.txt", "fresh"},
        {"C:\\d\\ro.txt", MOVE_REPLACE, ERROR_ACCESS_DENIED, "ro.txt", "read-only"},
        {"C:\\d\\sub", MOVE_REPLACE, ERROR_ACCESS_DENIED, "sub", nullptr},
        {"C:\\d\\sub\\x.txt", 0, ERROR_NOT_SAME_DEVICE, "sub/x.txt", nullptr},
        {"C:\\d\\link.txt", MOVE_REPLACE, NO_ERROR, "link.txt", "fresh"},
    };
    std::vector<std::string> names = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HFILE h = new_file("C:\\d\\zl000001.$$$", "fresh");
        EXPECT_EQ(listing(d), names) << "the new file shows no name";
        EXPECT_EQ(DosCloseNewFile(h, c.name, c.flags), c.rc);
        if (c.rc == NO_ERROR && std::find(names.begin(), names.end(), c.host) == names.end()) {
            names.push_back(c.host);
            std::sort(names.begin(), names.end());
        }
        EXPECT_EQ(listing(d), names) << "nothing else is left";
        if (c.content) EXPECT_EQ(read_file(d + "/" + c.host), c.content);
        else EXPECT_TRUE(!exists(d + "/" + c.host) || is_directory(d + "/" + c.host));
    }
    struct stat st{};
    ASSERT_EQ(lstat((d + "/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced";
    EXPECT_EQ(read_file(tmp + "/outside/victim"), "victim");
    // Unnamed until now, out of every other process's reach: made with
    // the permissions of an ordinary create.
    const mode_t create_mask = umask(022);
    umask(create_mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~create_mask);

    // Without a name the new file is gone; a file open elsewhere is not replaced.
    DosCloseNewFile(new_file("C:\\d\\zl000002.$$$", "dropped"), nullptr, 0);
    EXPECT_EQ(listing(d), names);
    HFILE held = 0;
    ASSERT_EQ(open_existing("C:\\d\\new.txt", &held, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE), NO_ERROR);
    EXPECT_EQ(DosCloseNewFile(new_file("C:\\d\\zl000003.$$$", "x"), "C:\\d\\new.txt", MOVE_REPLACE),
              ERROR_SHARING_VIOLATION);
    DosClose(held);
    EXPECT_EQ(read_file(d + "/new.txt"), "fresh");
    EXPECT_EQ(listing(d), names);

    // Published: the permissions of an ordinary create.
    const mode_t mask = umask(022);
    umask(mask);
    const HFILE h = new_file("C:\\d\\zl000004.$$$", "public");
    EXPECT_EQ(DosPublishFile(h), NO_ERROR);
    EXPECT_EQ(DosCloseNewFile(h, "C:\\d\\public.txt", 0), NO_ERROR);
    ASSERT_EQ(stat((d + "/public.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(FsTest, OnAVirtualFloppyTheNewFileHasItsOwnNameUntilMoved) {
    const std::string a = map_floppy('A', "a");
    write_file(a + "/.zarn-medium", "capacity=1457664\nremovable=yes\n");  // counts its files by name
    write_file(a + "/OLD.TXT", "old");
    const HFILE h = new_file("A:\\zl000001.$$$", "new");
    EXPECT_TRUE(exists(a + "/zl000001.$$$"));
    EXPECT_EQ(DosCloseNewFile(h, "A:\\old.txt", MOVE_REPLACE), NO_ERROR);
    EXPECT_EQ(listing(a), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(read_file(a + "/OLD.TXT"), "new");
}

TEST_F(FatTest, AMoveOnAnImageRewritesOneEntryAndFreesTheOldChain) {
    const std::string image = floppy();
    const std::string old_bytes = pattern(5000, 3);
    mput(image, "OLD.BIN", old_bytes);
    mput(image, "KEEP.BIN", pattern(3000, 4));
    FSALLOCATE before{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &before, sizeof before), NO_ERROR);

    const std::string fresh = pattern(7000, 5);
    HFILE h = new_file("A:\\zl000001.$$$", fresh);
    EXPECT_EQ(DosCloseNewFile(h, "A:\\OLD.BIN", 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(mread(image, "OLD.BIN"), old_bytes);
    EXPECT_EQ(names("A:\\*"), (std::vector<std::string>{"OLD.BIN", "KEEP.BIN"}));

    h = new_file("A:\\zl000002.$$$", fresh);
    EXPECT_EQ(DosCloseNewFile(h, "A:\\OLD.BIN", MOVE_REPLACE), NO_ERROR);
    EXPECT_EQ(mread(image, "OLD.BIN"), fresh);
    EXPECT_EQ(mread(image, "KEEP.BIN"), pattern(3000, 4));
    h = new_file("A:\\zl000003.$$$", "a new one");
    EXPECT_EQ(DosCloseNewFile(h, "A:\\NEW.TXT", 0), NO_ERROR);
    EXPECT_EQ(mread(image, "NEW.TXT"), "a new one");
    EXPECT_EQ(fsck_findings(image), "");
    FSALLOCATE after{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &after, sizeof after), NO_ERROR);
    // 7000 bytes where 5000 were, and one cluster more for NEW.TXT: the old
    // chain was given back.
    const ULONG cluster = before.cSectorUnit * before.cbSector;
    EXPECT_EQ(before.cUnitAvail - after.cUnitAvail, (7000 + cluster - 1) / cluster - (5000 + cluster - 1) / cluster + 1);

    EXPECT_EQ(DosSameFile("A:\\OLD.BIN", "A:\\old.bin"), NO_ERROR);
    EXPECT_EQ(DosSameFile("A:\\OLD.BIN", "A:\\KEEP.BIN"), ERROR_NOT_SAME_DEVICE);
}

TEST_F(FsTest, SameFileFollowsDrivesToTheHostFile) {
    const std::string c = map_drive('C', "c");
    map_drive('A', "c/floppy");
    write_file(c + "/floppy/ZARNPACK.001", "archive");
    write_file(c + "/floppy/OTHER.001", "other");
    EXPECT_EQ(DosSameFile("C:\\floppy\\ZARNPACK.001", "A:ZARNPACK.001"), NO_ERROR);
    EXPECT_EQ(DosSameFile("C:\\floppy\\OTHER.001", "A:ZARNPACK.001"), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(DosSameFile("C:\\floppy\\NONE.001", "A:ZARNPACK.001"), ERROR_FILE_NOT_FOUND);
}

// New files are made ahead on another thread for the directory the last
// ones went to (the more were made there, the more); each one made must
// still be what its own name asks for: its directory (the same one, another
// one, another drive, a directory removed or put back meanwhile) and the
// host's current directory for names without a drive.
TEST_F(FsTest, NewFilesOneAfterAnotherGoWhereTheirNamesSay) {
    const std::string c = map_drive('C', "c");
    const std::string e = map_drive('E', "e");
    for (const char* sub : {"/one", "/two", "/gone"}) mkdir((c + sub).c_str(), 0777);
    struct Step {
        const char* dir;      // where the new files are made and named
        int files;            // how many, one after another
        const char* host;     // their directory, below the test's folder
        const char* before;   // done to the host first (empty: nothing)
        APIRET open_rc;
    } steps[] = {
        {"C:\\one", 20, "c/one", "", NO_ERROR},
        {"C:\\two", 20, "c/two", "", NO_ERROR},
        {"E:", 20, "e", "", NO_ERROR},
        {"C:\\gone", 20, "c/gone", "", NO_ERROR},
        {"C:\\gone", 1, "c/gone", "rm -rf c/gone", ERROR_PATH_NOT_FOUND},
        {"C:\\gone", 1, "c/gone", "mkdir c/gone", NO_ERROR},
        {"C:\\one", 1, "c/one", "", NO_ERROR},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dir + std::string(" ") + s.before);
        if (*s.before) {
            ASSERT_EQ(std::system(("cd '" + tmp + "' && " + s.before).c_str()), 0);
        }
        std::vector<std::string> names = listing(tmp + "/" + s.host);
        for (int i = 0; i < s.files; ++i) {
            const std::string bytes = "file " + std::to_string(++n);
            const std::string made = std::string(s.dir) + "\\zl" + std::to_string(n) + ".$$$";
            HFILE h = 0;
            ULONG action = 0;
            ASSERT_EQ(DosOpen(made.c_str(), &h, &action, 0, FILE_NORMAL,
                              OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                              OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_PRIVATE, nullptr),
                      s.open_rc);
            if (s.open_rc != NO_ERROR) break;
            ULONG written = 0;
            ASSERT_EQ(DosWrite(h, bytes.data(), static_cast<ULONG>(bytes.size()), &written), NO_ERROR);
            const std::string name = "f" + std::to_string(n) + ".txt";
            ASSERT_EQ(DosCloseNewFile(h, (std::string(s.dir) + "\\" + name).c_str(), 0), NO_ERROR);
            EXPECT_EQ(read_file(tmp + "/" + s.host + "/" + name), bytes);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(listing(tmp + "/" + s.host), names) << "nothing else stands there";
    }

    // A directory that gives its files its group (set-group-ID) or its
    // permissions (a default ACL: owner rw, group r, others nothing) gets
    // files made there, not ones made ahead in a plain directory.
    const std::string group_dir = c + "/group", acl_dir = c + "/acl";
    mkdir(group_dir.c_str(), 0777);
    ASSERT_EQ(chown(group_dir.c_str(), static_cast<uid_t>(-1), 4242), 0);
    ASSERT_EQ(chmod(group_dir.c_str(), 02777), 0);
    mkdir(acl_dir.c_str(), 0777);
    const unsigned char acl[] = {2, 0, 0, 0,                      // version
                                 1, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // owner rw
                                 4, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // group r
                                 0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // others nothing
    const bool acls = setxattr(acl_dir.c_str(), "system.posix_acl_default", acl, sizeof acl, 0) == 0;
    // Inode flags a new file inherits: synchronous writes.
    const std::string sync_dir = c + "/sync";
    mkdir(sync_dir.c_str(), 0777);
    bool sync_flag = false;
    if (const int fd = open(sync_dir.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
        long flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_SYNC_FL;
            sync_flag = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(DosCloseNewFile(new_file("C:\\one\\zl.$$$", "x"), ("C:\\one\\p" + std::to_string(round * 20 + i)).c_str(), 0),
                      NO_ERROR);
        const std::string name = "s" + std::to_string(round);
        EXPECT_EQ(DosCloseNewFile(new_file("C:\\group\\zl.$$$", "x"), ("C:\\group\\" + name).c_str(), 0), NO_ERROR);
        EXPECT_EQ(DosCloseNewFile(new_file("C:\\acl\\zl.$$$", "x"), ("C:\\acl\\" + name).c_str(), 0), NO_ERROR);
        struct stat st{};
        ASSERT_EQ(stat((group_dir + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 4242u) << name;
        ASSERT_EQ(stat((acl_dir + "/" + name).c_str(), &st), 0);
        if (acls) {
            EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
        }
        EXPECT_EQ(DosCloseNewFile(new_file("C:\\sync\\zl.$$$", "x"), ("C:\\sync\\" + name).c_str(), 0), NO_ERROR);
        if (sync_flag) {
            const int fd = open((sync_dir + "/" + name).c_str(), O_RDONLY);
            long flags = 0;
            EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
            EXPECT_TRUE(flags & FS_SYNC_FL) << name;
            close(fd);
        }
    }

    // Names without a drive follow the host's current directory.
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
    for (const char* dir : {"C:\\one", "C:\\two"}) {
        ASSERT_EQ(DosSetCurrentDir(dir), NO_ERROR);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(DosCloseNewFile(new_file("zl.$$$", dir), ("g" + std::to_string(i)).c_str(), 0), NO_ERROR);
    }
    EXPECT_EQ(read_file(c + "/one/g19"), "C:\\one");
    EXPECT_EQ(read_file(c + "/two/g19"), "C:\\two");
    ASSERT_EQ(chdir(old_cwd), 0);
}
