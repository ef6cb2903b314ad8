// Links in a drive's tree never lead outside the drive: every call that
// opens, creates, deletes, searches or queries a name resolves it as if the
// drive's root were the root of the file system, and replacing or deleting
// a link replaces or deletes the link itself.
#include "fs_fixture.h"

#include "os2/same_file.h"
#include "os2/unix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

std::string contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Snapshot {
    std::map<std::string, std::string> files;  // relative path -> content and mtime
};

void snap(const std::string& dir, const std::string& rel, Snapshot* s) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + n;
        struct stat st;
        lstat(p.c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) what += " " + contents(p);
        s->files[rel + n] = what;
        if (S_ISDIR(st.st_mode)) snap(p, rel + n + "/", s);
    }
    closedir(d);
}

enum class Op {
    Create, CreateExclusive, Replace, OpenRead, OpenWrite, Delete, Query, Find, MakeDir, SetDir,
    NewFile,    // a private new file under name, closed into the name to (replacing)
    Move,       // name moved to to, replacing nothing
    MoveOver,   // name moved to to, replacing it
    MoveOverLink,  // name moved to to, replacing only a link that leads nowhere
    SameFile,   // name and to: one file?
    SetMode,    // owner (root) and mode 0600 set by name
    ReadLink,   // the link's text
    MakeLink,   // a link made under name, replacing it
};

struct Case {
    Op op;
    const char* name;
    APIRET rc;
    const char* reads = nullptr;  // OpenRead: the text read
    const char* to = nullptr;     // the second name of NewFile, Move, MoveOver, SameFile
};

APIRET run(const Case& c, std::string* text) {
    HFILE h = 0;
    ULONG action = 0;
    APIRET rc = NO_ERROR;
    switch (c.op) {
        case Op::Create:
        case Op::CreateExclusive:
        case Op::Replace: {
            const ULONG how = c.op == Op::Create            ? OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS
                              : c.op == Op::CreateExclusive ? OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS
                                                            : OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
            rc = DosOpen(c.name, &h, &action, 0, FILE_NORMAL, how,
                         OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr);
            if (rc == NO_ERROR) {
                ULONG n;
                DosWrite(h, "restored", 8, &n);
                DosClose(h);
            }
            return rc;
        }
        case Op::OpenRead:
        case Op::OpenWrite:
            rc = DosOpen(c.name, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                         (c.op == Op::OpenRead ? OPEN_ACCESS_READONLY : OPEN_ACCESS_READWRITE) | OPEN_SHARE_DENYNONE,
                         nullptr);
            if (rc == NO_ERROR) {
                char buf[64];
                ULONG n = 0;
                DosRead(h, buf, sizeof buf, &n);
                text->assign(buf, n);
                if (c.op == Op::OpenWrite) DosWrite(h, "+", 1, &n);
                DosClose(h);
            }
            return rc;
        case Op::Delete:
            return DosDelete(c.name);
        case Op::Query: {
            FILESTATUS3 fs;
            rc = DosQueryPathInfo(c.name, FIL_STANDARD, &fs, sizeof fs);
            if (rc == NO_ERROR) *text = std::to_string(fs.cbFile);
            return rc;
        }
        case Op::Find: {
            HDIR d = HDIR_CREATE;
            FILEFINDBUF3 fb;
            ULONG count = 1;
            rc = DosFindFirst(c.name, &d, FILE_NORMAL, &fb, sizeof fb, &count, FIL_STANDARD);
            if (rc == NO_ERROR) {
                *text = std::to_string(fb.cbFile);
                DosFindClose(d);
            }
            return rc;
        }
        case Op::MakeDir:
            return DosCreateDir(c.name, nullptr);
        case Op::NewFile:
            rc = DosOpen(c.name, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                         OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_PRIVATE, nullptr);
            if (rc == NO_ERROR) {
                ULONG n;
                DosWrite(h, "restored", 8, &n);
                rc = DosCloseNewFile(h, c.to, MOVE_REPLACE);
            }
            return rc;
        case Op::Move:
        case Op::MoveOver:
        case Op::MoveOverLink:
            return DosMoveFile(c.name, c.to,
                               c.op == Op::MoveOver ? MOVE_REPLACE : c.op == Op::Move ? 0 : MOVE_REPLACE_LINK);
        case Op::SameFile:
            return DosSameFile(c.name, c.to);
        case Op::SetMode: {
            UNIXINFO info{};
            info.mode = 0600;
            return UnixSetPathInfo(c.name, &info, UNIX_SET_OWNER | UNIX_SET_MODE);
        }
        case Op::ReadLink: {
            char buf[256];
            ULONG n = 0;
            rc = UnixReadLink(c.name, buf, sizeof buf, &n);
            if (rc == NO_ERROR) text->assign(buf, n);
            return rc;
        }
        case Op::MakeLink:
            return UnixCreateLink(c.name, "made", 4, true);
        case Op::SetDir: {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd)) return ERROR_INVALID_FUNCTION;
            rc = DosSetCurrentDir(c.name);
            DosSetCurrentDir("C:\\");
            if (chdir(cwd) != 0) return ERROR_INVALID_FUNCTION;
            return rc;
        }
    }
    return rc;
}

class LinksInRootTest : public FsTest {
protected:
    std::string drive;
    std::string outside;

    // A drive C: whose tree holds links out of it (absolute, relative
    // climbing with "..", chains) and links that stay inside; a victim
    // file and directory beside it.
    void make_tree() {
        system(("rm -rf '" + tmp + "/c' '" + tmp + "/outside'").c_str());
        outside = tmp + "/outside";
        mkdir(outside.c_str(), 0777);
        mkdir((outside + "/DIR").c_str(), 0777);
        write_file(outside + "/VICTIM.TXT", "victim");
        write_file(outside + "/DIR/V2.TXT", "v2");
        write_file(outside + "/low.txt", "low");  // a name the layer takes as given
        if (drive.empty()) drive = map_drive('C', "c");
        mkdir(drive.c_str(), 0777);
        mkdir((drive + "/sub").c_str(), 0777);
        write_file(drive + "/sub/IN.TXT", "inside");
        for (auto [link, target] : std::vector<std::pair<std::string, std::string>>{
                 {"LDIR", outside},
                 {"LINK.TXT", outside + "/VICTIM.TXT"},
                 {"UP", "../outside"},
                 {"UPFILE.TXT", "../outside/VICTIM.TXT"},
                 {"sub/UPDIR", "../../outside/DIR"},
                 {"CHAIN1", "CHAIN2"},
                 {"CHAIN2", outside},
                 {"CHAINF.TXT", "LINK.TXT"},
                 {"INDIR", "sub"},
                 {"INFILE.TXT", "sub/IN.TXT"},
                 {"ABSIN.TXT", "/sub/IN.TXT"},  // absolute: from the drive's root
                 {"sub/UPIN.TXT", "../../../sub/IN.TXT"},  // climbs, and stops at the root
             })
            ASSERT_EQ(symlink(target.c_str(), (drive + "/" + link).c_str()), 0) << link;
    }
};

TEST_F(LinksInRootTest, NoCallLeadsOutOfTheDrive) {
    const Case cases[] = {
        // A directory link out of the drive leads nowhere inside it.
        {Op::Create, "C:\\LDIR\\NEW.TXT", ERROR_PATH_NOT_FOUND},
        {Op::CreateExclusive, "C:\\LDIR\\NEW.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Replace, "C:\\LDIR\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Replace, "C:\\UP\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Replace, "C:\\CHAIN1\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Replace, "C:\\SUB\\UPDIR\\V2.TXT", ERROR_PATH_NOT_FOUND},
        {Op::OpenRead, "C:\\LDIR\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::OpenWrite, "C:\\UP\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Delete, "C:\\LDIR\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Delete, "C:\\CHAIN1\\DIR\\V2.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Query, "C:\\UP\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::Find, "C:\\LDIR\\*", ERROR_PATH_NOT_FOUND},
        {Op::MakeDir, "C:\\LDIR\\NEWDIR", ERROR_PATH_NOT_FOUND},
        {Op::SetDir, "C:\\CHAIN1", ERROR_PATH_NOT_FOUND},
        // A file link out of the drive: the name exists, it leads nowhere.
        {Op::OpenRead, "C:\\LINK.TXT", ERROR_ACCESS_DENIED},
        {Op::OpenWrite, "C:\\UPFILE.TXT", ERROR_ACCESS_DENIED},
        {Op::Create, "C:\\CHAINF.TXT", ERROR_ACCESS_DENIED},
        {Op::CreateExclusive, "C:\\LINK.TXT", ERROR_ACCESS_DENIED},
        {Op::Query, "C:\\LINK.TXT", ERROR_FILE_NOT_FOUND},
        {Op::Find, "C:\\UPFILE.TXT", NO_ERROR, "21"},  // the link itself: its target text's length
        {Op::MakeDir, "C:\\LINK.TXT", ERROR_ACCESS_DENIED},
        // Replacing or deleting the name takes the link itself.
        {Op::Replace, "C:\\LINK.TXT", NO_ERROR},
        {Op::Replace, "C:\\UPFILE.TXT", NO_ERROR},
        {Op::Replace, "C:\\CHAINF.TXT", NO_ERROR},
        {Op::Replace, "C:\\INFILE.TXT", NO_ERROR},
        {Op::Delete, "C:\\LINK.TXT", NO_ERROR},
        {Op::Delete, "C:\\INFILE.TXT", NO_ERROR},
        // Links that stay inside the drive still work.
        {Op::OpenRead, "C:\\INFILE.TXT", NO_ERROR, "inside"},
        {Op::OpenRead, "C:\\ABSIN.TXT", NO_ERROR, "inside"},
        {Op::OpenRead, "C:\\SUB\\UPIN.TXT", NO_ERROR, "inside"},
        {Op::OpenRead, "C:\\INDIR\\IN.TXT", NO_ERROR, "inside"},
        {Op::OpenWrite, "C:\\ABSIN.TXT", NO_ERROR, "inside"},
        {Op::Query, "C:\\INDIR\\IN.TXT", NO_ERROR, "6"},
        {Op::Find, "C:\\ABSIN.TXT", NO_ERROR, "11"},
        {Op::Find, "C:\\INDIR\\I*", NO_ERROR, "6"},
        {Op::Create, "C:\\INDIR\\NEW.TXT", NO_ERROR},
        {Op::MakeDir, "C:\\INDIR\\NEWDIR", NO_ERROR},
        {Op::SetDir, "C:\\INDIR", NO_ERROR},
        // The calls of a restore that writes a new file and moves it over
        // the name: the link there is what goes.
        {Op::NewFile, "C:\\LDIR\\ZL000001.$$$", ERROR_PATH_NOT_FOUND, nullptr, "C:\\LDIR\\VICTIM.TXT"},
        {Op::NewFile, "C:\\ZL000001.$$$", NO_ERROR, nullptr, "C:\\LINK.TXT"},
        {Op::NewFile, "C:\\ZL000001.$$$", NO_ERROR, nullptr, "C:\\UPFILE.TXT"},
        {Op::NewFile, "C:\\ZL000001.$$$", ERROR_PATH_NOT_FOUND, nullptr, "C:\\UP\\VICTIM.TXT"},
        {Op::NewFile, "C:\\SUB\\ZL000001.$$$", NO_ERROR, nullptr, "C:\\SUB\\UPIN.TXT"},
        {Op::Move, "C:\\LDIR\\VICTIM.TXT", ERROR_PATH_NOT_FOUND, nullptr, "C:\\LDIR\\MOVED.TXT"},
        {Op::Move, "C:\\LDIR\\low.txt", ERROR_PATH_NOT_FOUND, nullptr, "C:\\LDIR\\moved.txt"},
        {Op::Move, "C:\\SUB\\UPDIR\\..\\low.txt", ERROR_FILE_NOT_FOUND, nullptr, "C:\\SUB\\UPDIR\\..\\moved.txt"},
        {Op::NewFile, "C:\\LDIR\\zl000001.$$$", ERROR_PATH_NOT_FOUND, nullptr, "C:\\LDIR\\low.txt"},
        {Op::Move, "C:\\CHAIN1\\DIR\\V2.TXT", ERROR_PATH_NOT_FOUND, nullptr, "C:\\CHAIN1\\DIR\\MOVED.TXT"},
        {Op::MoveOver, "C:\\UP\\VICTIM.TXT", ERROR_PATH_NOT_FOUND, nullptr, "C:\\UP\\DIR"},
        {Op::MoveOver, "C:\\SUB\\IN.TXT", NO_ERROR, nullptr, "C:\\SUB\\UPDIR"},
        {Op::MoveOver, "C:\\SUB\\IN.TXT", NO_ERROR, nullptr, "C:\\SUB\\UPIN.TXT"},
        {Op::Move, "C:\\SUB\\IN.TXT", ERROR_ACCESS_DENIED, nullptr, "C:\\SUB\\UPDIR"},
        {Op::MoveOverLink, "C:\\SUB\\IN.TXT", NO_ERROR, nullptr, "C:\\SUB\\UPDIR"},
        {Op::MoveOverLink, "C:\\SUB\\IN.TXT", ERROR_ACCESS_DENIED, nullptr, "C:\\SUB\\UPIN.TXT"},
        {Op::MoveOverLink, "C:\\LDIR\\low.txt", ERROR_PATH_NOT_FOUND, nullptr, "C:\\LDIR\\VICTIM.TXT"},
        {Op::SameFile, "C:\\LDIR\\VICTIM.TXT", ERROR_PATH_NOT_FOUND, nullptr, "C:\\LDIR\\VICTIM.TXT"},
        {Op::SameFile, "C:\\LINK.TXT", ERROR_NOT_SAME_DEVICE, nullptr, "C:\\UPFILE.TXT"},
        {Op::SameFile, "C:\\INFILE.TXT", NO_ERROR, nullptr, "C:\\SUB\\IN.TXT"},
        {Op::SetMode, "C:\\LINK.TXT", NO_ERROR},
        {Op::SetMode, "C:\\UP", NO_ERROR},
        {Op::SetMode, "C:\\LDIR\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::ReadLink, "C:\\UPFILE.TXT", NO_ERROR, "../outside/VICTIM.TXT"},
        {Op::ReadLink, "C:\\UP\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
        {Op::MakeLink, "C:\\LDIR\\NEW.TXT", ERROR_PATH_NOT_FOUND},
        {Op::MakeLink, "C:\\LINK.TXT", NO_ERROR},
        {Op::MakeLink, "C:\\UP\\VICTIM.TXT", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.op)) + " " + (c.to ? c.to : ""));
        make_tree();
        Snapshot before, after;
        snap(outside, "", &before);
        std::string text;
        EXPECT_EQ(run(c, &text), c.rc);
        if (c.reads) {
            EXPECT_EQ(text, c.reads);
        }
        snap(outside, "", &after);
        EXPECT_EQ(after.files, before.files);  // byte for byte, and every time
        EXPECT_FALSE(exists(tmp + "/NEW.TXT") || exists(tmp + "/NEWDIR"));
    }
}

TEST_F(LinksInRootTest, ReplacingOrDeletingTakesTheLinkItself) {
    make_tree();
    struct stat st;
    for (const char* n : {"LINK.TXT", "INFILE.TXT"}) {
        SCOPED_TRACE(n);
        Case c{Op::Replace, nullptr, NO_ERROR};
        const std::string name = std::string("C:\\") + n;
        c.name = name.c_str();
        std::string text;
        ASSERT_EQ(run(c, &text), NO_ERROR);
        ASSERT_EQ(lstat((drive + "/" + n).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(drive + "/" + n), "restored");
    }
    EXPECT_EQ(read_file(drive + "/sub/IN.TXT"), "inside");  // what the inside link led to stays too
    // The file that replaced a link is shared as any file: a handle denying
    // both keeps every other open out.
    ASSERT_EQ(symlink("/elsewhere", (drive + "/GONE.TXT").c_str()), 0);
    HFILE h = 0, other = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("C:\\GONE.TXT", &h, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr),
              NO_ERROR);
    EXPECT_EQ(action, ULONG{FILE_TRUNCATED});
    EXPECT_EQ(open_existing("C:\\GONE.TXT", &other, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE),
              ERROR_SHARING_VIOLATION);
    DosClose(h);
    EXPECT_EQ(DosDelete("C:\\CHAINF.TXT"), NO_ERROR);
    EXPECT_FALSE(exists(drive + "/CHAINF.TXT"));
    EXPECT_TRUE(exists(drive + "/LINK.TXT"));
    // A directory reached through a link inside the drive is that directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(DosSetCurrentDir("C:\\INDIR"), NO_ERROR);
    char dir[64];
    ULONG n = sizeof dir;
    EXPECT_EQ(DosQueryCurrentDir(3, reinterpret_cast<PSZ>(dir), &n), NO_ERROR);
    EXPECT_STREQ(dir, "sub");
    DosSetCurrentDir("C:\\");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(LinksInRootTest, NamesInAnotherCaseOnAVirtualFloppy) {
    // The walk of names in another case (the name index) stays inside too.
    make_tree();
    write_file(drive + "/.zarn-medium", "removable=yes\n");
    std::string text;
    EXPECT_EQ(run({Op::Replace, "C:\\ldir\\victim.txt", ERROR_PATH_NOT_FOUND}, &text), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(run({Op::Create, "C:\\Chain1\\new.txt", ERROR_PATH_NOT_FOUND}, &text), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(run({Op::OpenRead, "C:\\indir\\in.txt", NO_ERROR}, &text), NO_ERROR);
    EXPECT_EQ(text, "inside");
    EXPECT_EQ(read_file(outside + "/VICTIM.TXT"), "victim");
    EXPECT_FALSE(exists(outside + "/new.txt"));
}

TEST_F(LinksInRootTest, DescriptorThatIsALinkIsNoDescriptor) {
    make_tree();
    write_file(outside + "/medium", "write-protected=yes\n");
    ASSERT_EQ(symlink("../outside/medium", (drive + "/.zarn-medium").c_str()), 0);
    std::string text;
    EXPECT_EQ(run({Op::Create, "C:\\NEW.TXT", NO_ERROR}, &text), NO_ERROR);
}

TEST_F(LinksInRootTest, HostRootDriveFollowsLinksAsBefore) {
    // With C: on the host's root a link leads where the host says; only
    // replacing the name still takes the link itself.
    make_tree();
    unsetenv("ZARN_DRIVE_C");
    const std::string link = "C:" + drive + "/LINK.TXT";
    std::string text;
    EXPECT_EQ(run({Op::OpenRead, link.c_str(), NO_ERROR}, &text), NO_ERROR);
    EXPECT_EQ(text, "victim");
    const std::string through = "C:" + drive + "/LDIR/DIR/V2.TXT";
    EXPECT_EQ(run({Op::Query, through.c_str(), NO_ERROR}, &text), NO_ERROR);
    EXPECT_EQ(text, "2");
    EXPECT_EQ(run({Op::Replace, link.c_str(), NO_ERROR}, &text), NO_ERROR);
    EXPECT_EQ(read_file(outside + "/VICTIM.TXT"), "victim");
    EXPECT_EQ(read_file(drive + "/LINK.TXT"), "restored");
}

}  // namespace
