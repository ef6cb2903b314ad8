// Files, sharing between processes, find, information, attributes, EAs.
#include "fs_fixture.h"

#include "os2/fs/fs_internal.h"
#include "os2/byte_fields.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstring>

namespace {

// These tests drive the file calls on drives mapped to host directories and look at the result
// from both sides: what a Dos call wrote is read from the host, and what the host wrote is queried
// through Dos calls. The helper here runs a search from first to last entry, while fea2list builds
// attribute lists that serve both as input and as the expected answer, bytes and size alike.
// Sharing is tried with a second handle in the same process and with a forked child. The steps
// within a test build on each other, so their order matters.
std::vector<std::string> find_all(const char* wildcard_path, ULONG attr, std::vector<ULONG>* attrs = nullptr) {
    std::vector<std::string> names;
    // HDIR_CREATE asks for a new search handle, which the first call stores here for the later
    // ones.
    HDIR d = HDIR_CREATE;
    FILEFINDBUF3 fb;
    ULONG count = 1;
    APIRET rc = DosFindFirst(wildcard_path, &d, attr, &fb, sizeof fb, &count, FIL_STANDARD);
    // A failed first call leaves nothing to close. Callers see only an empty list, so tests that
    // care about the code call DosFindFirst themselves.
    if (rc) return names;
    while (rc == NO_ERROR) {
        names.emplace_back(fb.achName, fb.cchName);
        // Runs parallel to the names: attrs[i] belongs to names[i].
        if (attrs) attrs->push_back(fb.attrFile);
        // The count goes in as the number wanted and comes back as the number found, so it is set
        // again before each call.
        count = 1;
        rc = DosFindNext(d, &fb, sizeof fb, &count);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindClose(d), NO_ERROR);
    return names;
}

// Builds an FEA2LIST of (flags, name, value) entries.
struct Ea {
    BYTE flags;
    std::string name;
    std::string value;
};
// Lays out a four-byte total, then the entries: offset to the next (4 bytes), flags (1), name
// length (1), value length (2), name, zero byte, value, and padding to a multiple of four. An
// empty value is allowed and asks for deletion when the list is set.
std::vector<BYTE> fea2list(const std::vector<Ea>& eas) {
    std::vector<BYTE> out(4, 0);
    std::size_t last = 0;
    for (std::size_t i = 0; i < eas.size(); ++i) {
        std::size_t pos = out.size();
        // The size is rounded up to four. For COMMENT with "dir": 8 + 7 + 1 + 3 = 19, so 20, and a
        // list of that one entry has 24 bytes.
        std::size_t size = (8 + eas[i].name.size() + 1 + eas[i].value.size() + 3) & ~std::size_t{3};
        out.resize(pos + size, 0);
        out[pos + 4] = eas[i].flags;
        out[pos + 5] = static_cast<BYTE>(eas[i].name.size());
        put_u16(&out[pos + 6], static_cast<std::uint16_t>(eas[i].value.size()));
        std::memcpy(&out[pos + 8], eas[i].name.data(), eas[i].name.size());
        // The extra byte in the 9 is the name's terminating zero, already there from the
        // zero-filled resize.
        std::memcpy(&out[pos + 9 + eas[i].name.size()], eas[i].value.data(), eas[i].value.size());
        // An entry learns its offset only when the next one is placed. The last one keeps 0, which
        // marks the end of the list.
        if (i) put_u32(&out[last], static_cast<std::uint32_t>(pos - last));
        last = pos;
    }
    // The total includes these four bytes themselves and can be written only after the last entry.
    put_u32(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

}  // namespace

TEST(Wildcards, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},        {"*.*", "A.TXT", true},           {"*.*", "A.B.C", true},
        {"*", "A.TXT", true},           {"*", "README", true},            {"ZARNPACK.*", "ZARNPACK.001", true},
        {"ZARNPACK.*", "zarnpack.002", true}, {"ZARNPACK.*", "ZARNPACK", true}, {"ZARNPACK.*", "ZARNPACKX.001", false},
        {"ZARNPACK.*", "ZARNSAV.DIR", false}, {"AB?", "AB", true},        {"AB?", "ABC", true},
        {"AB?", "ABCD", false},         {"AB?", "AB.X", false},           {"A?C", "ABC", true},
        {"A?C", "AC", false},           {"*.TXT", "x.txt", true},         {"*.TXT", "x.txt.bak", false},
        {"*.C", "MAIN.CPP", false},     {"X.???", "X.AB", true},          {"X.???", "X", true},
        {"*", ".", true},               {"*.*", "..", true},              {"A*B", "AxxB", true},
        {"A*B", "AxxBx", false},        {"", "A", false},                 {"README.TXT", "ReadMe.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os2fs::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(FsTest, FindPatternsAndAttributes) {
    std::string c = map_drive('C', "c");
    for (const char* n : {"ZARNPACK.001", "ZARNPACK.002", "README", "AB", "ABC", "ABCD", "hidden.txt"})
        write_file(c + "/" + n, n);
    mkdir((c + "/Dir").c_str(), 0777);
    write_file(c + "/.zarn-medium", "capacity=1457664\n");
    ASSERT_EQ(DosSetPathInfo("C:\\hidden.txt", FIL_STANDARD,
                             [] {
                                 // Static, because the pointer returned must still be valid after
                                 // the lambda has ended.
                                 static FILESTATUS3 fs{};
                                 fs.attrFile = FILE_HIDDEN;
                                 return &fs;
                             }(),
                             sizeof(FILESTATUS3), 0),
              NO_ERROR);
    // The expected lists are in name order, whatever order the files were written in. Dir and
    // hidden.txt are missing because FILE_NORMAL asks for neither.
    EXPECT_EQ(find_all("C:\\*.*", FILE_NORMAL),
              (std::vector<std::string>{"AB", "ABC", "ABCD", "README", "ZARNPACK.001", "ZARNPACK.002"}));
    EXPECT_EQ(find_all("C:\\ZARNPACK.*", FILE_NORMAL), (std::vector<std::string>{"ZARNPACK.001", "ZARNPACK.002"}));
    EXPECT_EQ(find_all("C:\\AB?", FILE_NORMAL), (std::vector<std::string>{"AB", "ABC"}));
    // Seven are the six plain files and hidden.txt. Dir is left out because FILE_DIRECTORY is not
    // in the mask, and .zarn-medium although hidden and system files are asked for.
    EXPECT_EQ(find_all("C:\\*", FILE_NORMAL | FILE_HIDDEN | FILE_SYSTEM).size(), 7u);
    // A plain attribute bit only adds entries to the normal files; the MUST_HAVE bit restricts the
    // result to entries that carry it.
    EXPECT_EQ(find_all("C:\\*", FILE_DIRECTORY | MUST_HAVE_DIRECTORY), (std::vector<std::string>{"Dir"}));
    EXPECT_EQ(find_all("C:\\*", FILE_HIDDEN | MUST_HAVE_HIDDEN), (std::vector<std::string>{"hidden.txt"}));
    // The name matches in any case, but the entry comes back as the host spells it.
    EXPECT_EQ(find_all("C:\\dir", FILE_DIRECTORY), (std::vector<std::string>{"Dir"}));
    EXPECT_TRUE(find_all("C:\\.zarn-medium", FILE_NORMAL | FILE_HIDDEN | FILE_SYSTEM).empty());
    // "." and ".." in a subdirectory, not in a root.
    write_file(c + "/Dir/F", "f");
    std::vector<ULONG> attrs;
    EXPECT_EQ(find_all("C:\\DIR\\*", FILE_NORMAL | FILE_DIRECTORY, &attrs), (std::vector<std::string>{".", "..", "F"}));
    EXPECT_EQ(attrs[0] & FILE_DIRECTORY, FILE_DIRECTORY);
    // No match, missing directory.
    HDIR d = HDIR_CREATE;
    FILEFINDBUF3 fb;
    ULONG count = 1;
    // An existing directory without a match and a missing directory give different codes.
    EXPECT_EQ(DosFindFirst("C:\\NOTHING*", &d, FILE_NORMAL, &fb, sizeof fb, &count, FIL_STANDARD), ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindFirst("C:\\NODIR\\*", &d, FILE_NORMAL, &fb, sizeof fb, &count, FIL_STANDARD), ERROR_PATH_NOT_FOUND);
    // Symbolic links are entries of their own, never directories (never
    // descended), whatever they point at; the Linux data say "link".
    ASSERT_EQ(symlink((c + "/Dir").c_str(), (c + "/LoopLink").c_str()), 0);
    ASSERT_EQ(symlink((c + "/README").c_str(), (c + "/FileLink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (c + "/Dangling").c_str()), 0);
    auto all = find_all("C:\\*", FILE_NORMAL | FILE_DIRECTORY);
    for (const char* link : {"LoopLink", "FileLink", "Dangling"}) EXPECT_EQ(std::count(all.begin(), all.end(), link), 1);
    EXPECT_EQ(find_all("C:\\*", FILE_DIRECTORY | MUST_HAVE_DIRECTORY), (std::vector<std::string>{"Dir"}));
    HDIR h = HDIR_CREATE;
    count = 1;
    ASSERT_EQ(DosFindFirst("C:\\LOOPLINK", &h, FILE_NORMAL, &fb, sizeof fb, &count, FIL_STANDARD), NO_ERROR);
    EXPECT_EQ(fb.cbFile, std::strlen((c + "/Dir").c_str()));  // the length of its target text
    UNIXINFO info{};
    // The question goes through the search handle, so it has to come before DosFindClose.
    ASSERT_EQ(UnixQueryFoundInfo(h, &info), NO_ERROR);
    EXPECT_EQ(info.type, UNIX_LINK);
    DosFindClose(h);
    // A dot name is a hidden file: found only when hidden files are asked for.
    write_file(c + "/.profile", "p");
    all = find_all("C:\\*", FILE_NORMAL | FILE_DIRECTORY);
    EXPECT_EQ(std::count(all.begin(), all.end(), ".profile"), 0);
    // .zarn-medium also begins with a dot, yet it stays out of this list.
    EXPECT_EQ(find_all("C:\\*", FILE_HIDDEN | MUST_HAVE_HIDDEN), (std::vector<std::string>{".profile", "hidden.txt"}));
    FILESTATUS3 status{};
    ASSERT_EQ(DosQueryPathInfo("C:\\.profile", FIL_STANDARD, &status, sizeof status), NO_ERROR);
    EXPECT_EQ(status.attrFile & FILE_HIDDEN, FILE_HIDDEN);
}

TEST_F(FsTest, FindSeveralEntriesAndEaSize) {
    std::string c = map_drive('C', "c");
    for (const char* n : {"A", "BB", "CCC"}) write_file(c + "/" + n, n);
    // The call packs several entries of different length into this buffer, each reached by an
    // offset from the one before.
    alignas(4) char buf[4096];
    HDIR d = HDIR_CREATE;
    // Asks for up to ten entries; three exist, and the count comes back as 3 with no error.
    ULONG count = 10;
    ASSERT_EQ(DosFindFirst("C:\\*", &d, FILE_NORMAL, buf, sizeof buf, &count, FIL_QUERYEASIZE), NO_ERROR);
    ASSERT_EQ(count, 3u);
    std::size_t pos = 0;
    std::vector<std::string> names;
    for (;;) {
        FILEFINDBUF4 f;
        // An entry is shorter than the full structure, since its name takes only the room it
        // needs. A full copy from an entry near the end could run past the buffer, so the copy is
        // cut to what is left.
        std::memcpy(&f, buf + pos, std::min(sizeof f, sizeof buf - pos));
        names.emplace_back(f.achName, f.cchName);
        // A file without attributes reports 4, the size of an empty list's length field.
        EXPECT_EQ(f.cbList, 4u);
        if (!f.oNextEntryOffset) break;
        pos += f.oNextEntryOffset;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "BB", "CCC"}));
    DosFindClose(d);
}

TEST_F(FsTest, OpenActionsReadWriteSeek) {
    std::string c = map_drive('C', "c");
    HFILE h;
    ULONG action;
    ASSERT_EQ(DosOpen("C:\\F", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr),
              NO_ERROR);
    EXPECT_EQ(action, FILE_CREATED);
    ULONG n;
    ASSERT_EQ(DosWrite(h, "hello world", 11, &n), NO_ERROR);
    ULONG pos;
    ASSERT_EQ(DosSetFilePtr(h, 6, FILE_BEGIN, &pos), NO_ERROR);
    char buf[16];
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    // Sixteen bytes are asked for from position 6 of 11. The read succeeds with the five that are
    // left.
    EXPECT_EQ(std::string(buf, n), "world");
    // The pointer stands at 11 after the read, so going back 20 would give -9.
    EXPECT_EQ(DosSetFilePtr(h, -20, FILE_CURRENT, &pos), ERROR_NEGATIVE_SEEK);
    ASSERT_EQ(DosSetFilePtr(h, -5, FILE_END, &pos), NO_ERROR);
    // Five back from the end at 11 is 6; the refused seek plays no part in it.
    EXPECT_EQ(pos, 6u);
    ASSERT_EQ(DosRead(h, buf, 0, &n), NO_ERROR);
    ASSERT_EQ(DosSetFilePtr(h, 0, FILE_END, &pos), NO_ERROR);
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);  // end of file
    // The file is open deny-read-write: neither open nor delete works.
    HFILE h2;
    // The sharing rules also hold between two handles of the same process.
    EXPECT_EQ(open_existing("C:\\F", &h2, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DosDelete("C:\\F"), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);

    // OPEN_ACTION_FAIL_IF_EXISTS now meets the file made above. The same flags succeeded when it
    // was new.
    EXPECT_EQ(DosOpen("C:\\F", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr),
              ERROR_OPEN_FAILED);
    ASSERT_EQ(DosOpen("C:\\F", &h, &action, 100, FILE_NORMAL, OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr),
              NO_ERROR);
    EXPECT_EQ(action, FILE_TRUNCATED);
    EXPECT_EQ(DosRead(h, buf, 1, &n), ERROR_ACCESS_DENIED);
    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    // Replacing drops the old eleven bytes and gives the file the size passed to DosOpen.
    EXPECT_EQ(fs.cbFile, 100u);
    ASSERT_EQ(DosSetFileSize(h, 10), NO_ERROR);
    FILESTATUS3L fsl;
    // The FIL_STANDARDL level uses a structure of its own, so buffer and level must be changed
    // together.
    ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARDL, &fsl, sizeof fsl), NO_ERROR);
    EXPECT_EQ(fsl.cbFile, 10);
    // Others may read while this handle denies writing.
    ASSERT_EQ(open_existing("C:\\F", &h2, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    DosClose(h2);
    EXPECT_EQ(open_existing("C:\\F", &h2, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), ERROR_SHARING_VIOLATION);
    DosClose(h);
    // A missing file gives ERROR_OPEN_FAILED when opened, but ERROR_FILE_NOT_FOUND when deleted,
    // as the last line of this test shows.
    EXPECT_EQ(open_existing("C:\\NONE", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), ERROR_OPEN_FAILED);

    // Read-only attribute: no writing, no delete.
    fs.attrFile = FILE_READONLY;
    fs.fdateLastWrite = 0;
    fs.ftimeLastWrite = 0;
    ASSERT_EQ(DosSetPathInfo("C:\\F", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    EXPECT_EQ(open_existing("C:\\F", &h, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("C:\\F"), ERROR_ACCESS_DENIED);
    // The attribute has to be taken off first, or the delete would be refused again.
    fs.attrFile = FILE_NORMAL;
    ASSERT_EQ(DosSetPathInfo("C:\\F", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    EXPECT_EQ(DosDelete("C:\\F"), NO_ERROR);
    EXPECT_EQ(DosDelete("C:\\F"), ERROR_FILE_NOT_FOUND);
}

// The initial size of a new file holds whatever the handle does: written
// over, written past, or not reached when the handle goes on otherwise.
TEST_F(FsTest, InitialSizeHoldsWhateverTheHandleDoesNext) {
    std::string c = map_drive('C', "c");
    // What the handle does after the optional write. Each choice reaches the size by another
    // route: closing, seeking, asking, setting the date, or reading.
    enum class Next { Close, SeekToEnd, QueryInfo, SetTime, Read };
    struct Case {
        const char* name;
        ULONG initial;
        std::string written;
        Next next;
        std::string content;  // of the host file after the close
    };
    // Ten zeros, as many as the largest initial size, so substr(n) gives the tail left after n
    // written bytes. SEEK ends as "ab", eight zeros and "z", eleven bytes in all.
    const std::string zeros(10, '\0');
    const std::vector<Case> cases = {
        {"C:\\SHORT", 10, "abc", Next::Close, "abc" + zeros.substr(3)},
        {"C:\\EXACT", 3, "abc", Next::Close, "abc"},
        {"C:\\LONGER", 3, "abcdef", Next::Close, "abcdef"},
        {"C:\\SEEK", 10, "ab", Next::SeekToEnd, "ab" + zeros.substr(2) + "z"},
        {"C:\\QUERY", 10, "", Next::QueryInfo, zeros},
        {"C:\\TIME", 10, "a", Next::SetTime, "a" + zeros.substr(1)},
        {"C:\\READ", 10, "", Next::Read, zeros},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        HFILE h;
        ULONG action, n;
        ASSERT_EQ(DosOpen(k.name, &h, &action, k.initial, FILE_NORMAL,
                          OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                          OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr),
                  NO_ERROR);
        // With nothing to write, DosWrite is not called at all, so the size must hold for a handle
        // that has never written.
        if (!k.written.empty()) {
            ASSERT_EQ(DosWrite(h, k.written.data(), static_cast<ULONG>(k.written.size()), &n), NO_ERROR);
        }
        if (k.next == Next::SeekToEnd) {
            ULONG pos;
            ASSERT_EQ(DosSetFilePtr(h, 0, FILE_END, &pos), NO_ERROR);
            // The end is at 10 although only two bytes were written; the "z" must follow the
            // zeros, not the "ab".
            EXPECT_EQ(pos, k.initial);
            ASSERT_EQ(DosWrite(h, "z", 1, &n), NO_ERROR);
        } else if (k.next == Next::QueryInfo) {
            FILESTATUS3 fs;
            ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
            EXPECT_EQ(fs.cbFile, k.initial);
        } else if (k.next == Next::SetTime) {
            FILESTATUS3 fs{};
            // The year counts from 1980 in the bits from 9 up, the month starts at bit 5 and the
            // day at bit 0: 10240 + 32 + 2 = 10274.
            fs.fdateLastWrite = static_cast<FDATE>((20 << 9) | (1 << 5) | 2);  // 2 January 2000
            fs.attrFile = FILE_ARCHIVED;
            ASSERT_EQ(DosSetFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
        } else if (k.next == Next::Read) {
            char buf[32];
            ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
            // No write has moved the pointer, so the read starts at 0 and must deliver all ten
            // zeros, not an end of file.
            EXPECT_EQ(n, k.initial);
        }
        ASSERT_EQ(DosClose(h), NO_ERROR);
        // Skips the three characters of "C:\" to get the name below the host directory.
        std::string host = c + "/" + std::string(k.name + 3);
        EXPECT_EQ(read_file(host), k.content);
        if (k.next == Next::SetTime) {
            FILESTATUS3 fs;
            ASSERT_EQ(DosQueryPathInfo(k.name, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
            // Filling up the file after the date was set would give the host file a new
            // modification time, and the date asked for would be lost.
            EXPECT_EQ(fs.fdateLastWrite, static_cast<FDATE>((20 << 9) | (1 << 5) | 2));  // set after the size
        }
    }
}

TEST_F(FsTest, Directories) {
    std::string c = map_drive('C', "c");
    ASSERT_EQ(DosCreateDir("C:\\D1", nullptr), NO_ERROR);
    // An existing directory gives ERROR_ACCESS_DENIED, a missing parent ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(DosCreateDir("C:\\D1", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCreateDir("C:\\NO\\D2", nullptr), ERROR_PATH_NOT_FOUND);
    write_file(c + "/D1/X", "x");
    EXPECT_EQ(DosDeleteDir("C:\\D1"), ERROR_DIR_NOT_EMPTY);
    HFILE h;
    // A directory can neither be opened as a file nor removed with DosDelete; only DosDeleteDir
    // takes it, and only once it is empty.
    EXPECT_EQ(open_existing("C:\\D1", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("C:\\D1"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(DosDelete("C:\\D1\\X"), NO_ERROR);
    ASSERT_EQ(DosDeleteDir("C:\\D1"), NO_ERROR);
    EXPECT_FALSE(exists(c + "/D1"));
    FILESTATUS3 fs;
    // The root has no name of its own, yet it can be queried like other directories.
    ASSERT_EQ(DosQueryPathInfo("C:\\", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile & FILE_DIRECTORY, FILE_DIRECTORY);
}

TEST_F(FsTest, SharingHoldsBetweenProcesses) {
    std::string c = map_drive('C', "c");
    write_file(c + "/CATALOG", "data");
    HFILE h;
    ASSERT_EQ(open_existing("C:\\CATALOG", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE), NO_ERROR);
    // Opens the file in a forked child and returns its code as the exit status. A status carries
    // only eight bits, which is enough for ERROR_SHARING_VIOLATION, 32. The result is -1 when the
    // child did not exit normally.
    auto child = [](ULONG mode) {
        pid_t pid = fork();
        if (pid == 0) {
            HFILE h2;
            ULONG action;
            APIRET rc = DosOpen("C:\\CATALOG", &h2, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, mode, nullptr);
            // _exit ends the child without running the parent's exit handlers or flushing copies
            // of its output buffers, and without returning into the test framework.
            _exit(static_cast<int>(rc));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child(OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(child(OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(child(OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), 0);
    // Denying read to others conflicts with this handle's reading.
    EXPECT_EQ(child(OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREAD), static_cast<int>(ERROR_SHARING_VIOLATION));
    DosClose(h);
    // The first request again, now granted: closing the parent's handle has lifted the denial for
    // other processes too.
    EXPECT_EQ(child(OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE), 0);
}

TEST_F(FsTest, ArchiveBitClearsAndComesBackAfterARewrite) {
    std::string c = map_drive('C', "c");
    write_file(c + "/F.TXT", "first");
    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryPathInfo("C:\\F.TXT", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    // A file written by the host, with no attribute ever set, reads as archived.
    EXPECT_EQ(fs.attrFile, FILE_ARCHIVED);
    struct stat before;
    stat((c + "/F.TXT").c_str(), &before);
    fs.attrFile &= ~FILE_ARCHIVED;  // as the archive-bit thread does: query, clear, set
    ASSERT_EQ(DosSetPathInfo("C:\\F.TXT", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    struct stat after;
    stat((c + "/F.TXT").c_str(), &after);
    // The packed time in fs has steps of two seconds, so storing it back literally would lose the
    // odd second and the fraction. Setting the time that was just queried must leave the host's
    // time as it was.
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);  // the time is not rounded
    ASSERT_EQ(DosQueryPathInfo("C:\\F.TXT", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, FILE_NORMAL);
    // Hidden and system survive; found only when asked for.
    fs.attrFile = FILE_HIDDEN | FILE_SYSTEM;
    ASSERT_EQ(DosSetPathInfo("C:\\F.TXT", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    // The small drive letter names the same drive.
    ASSERT_EQ(DosQueryPathInfo("c:\\F.TXT", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, FILE_HIDDEN | FILE_SYSTEM);
    // Rewritten: the archive bit reads as set again.
    write_file(c + "/F.TXT", "second version");
    ASSERT_EQ(DosQueryPathInfo("C:\\F.TXT", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
}

TEST_F(FsTest, DatesAreLocalPackedTimes) {
    std::string c = map_drive('C', "c");
    write_file(c + "/T", "t");
    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryPathInfo("C:\\T", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    fs.fdateLastWrite = make_fdate(1994, 3, 15);
    // An even second, because packed times count in steps of two; 23 would come back as 22.
    fs.ftimeLastWrite = make_ftime(13, 45, 22);
    ASSERT_EQ(DosSetPathInfo("C:\\T", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    FILESTATUS3 back;
    ASSERT_EQ(DosQueryPathInfo("C:\\T", FIL_STANDARD, &back, sizeof back), NO_ERROR);
    EXPECT_EQ(back.fdateLastWrite, make_fdate(1994, 3, 15));
    EXPECT_EQ(back.ftimeLastWrite, make_ftime(13, 45, 22));
    struct stat st;
    stat((c + "/T").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 763739122);  // TZ=UTC in the tests
    // By handle too.
    HFILE h;
    ASSERT_EQ(open_existing("C:\\T", &h, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), NO_ERROR);
    // Queried first, so that only the date changes and the rest is written back as it was.
    ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &back, sizeof back), NO_ERROR);
    back.fdateLastWrite = make_fdate(2001, 12, 31);
    ASSERT_EQ(DosSetFileInfo(h, FIL_STANDARD, &back, sizeof back), NO_ERROR);
    DosClose(h);
    ASSERT_EQ(DosQueryPathInfo("C:\\T", FIL_STANDARD, &back, sizeof back), NO_ERROR);
    EXPECT_EQ(back.fdateLastWrite, make_fdate(2001, 12, 31));
}

TEST_F(FsTest, ExtendedAttributesRoundTrip) {
    std::string c = map_drive('C', "c");
    write_file(c + "/E", "e");
    // The values contain zero bytes, so their lengths are given: 9 is a four-byte header and
    // "Hello", 14 a ten-byte header and "Text".
    std::vector<Ea> eas = {{0, ".LONGNAME", std::string("\xFD\xFF\x05\x00Hello", 9)},
                           {0, ".TYPE", std::string("\xDF\xFF\x00\x00\x01\x00\xFD\xFF\x04\x00Text", 14)},
                           {FEA_NEEDEA, "ZARN.NEED", "x"}};
    auto list = fea2list(eas);
    // The first pointer is for a list of names to query, the second for the attributes themselves;
    // setting needs only the second.
    EAOP2 op{nullptr, list.data(), 0};
    ASSERT_EQ(DosSetPathInfo("C:\\E", FIL_QUERYEASIZE, &op, sizeof op, 0), NO_ERROR);

    FILESTATUS4 fs4;
    ASSERT_EQ(DosQueryPathInfo("C:\\E", FIL_QUERYEASIZE, &fs4, sizeof fs4), NO_ERROR);
    // The three entries take 28, 28 and 20 bytes, which with the length field makes 80.
    EXPECT_EQ(fs4.cbList, list.size());

    // Enumerate names (as the backup program does), turn into a GEA2LIST in
    // place, query the values.
    std::vector<BYTE> names(2 * fs4.cbList + 128 + 10, 0);
    put_u32(names.data(), static_cast<std::uint32_t>(names.size()));
    // All ones asks for as many entries as there are; the call puts the number found in its place.
    ULONG count = 0xFFFFFFFFu;
    // The entries are placed four bytes in, leaving room for the length field that a GEA2LIST
    // begins with. The 1 is the first attribute to list, counted from one.
    ASSERT_EQ(DosEnumAttribute(ENUMEA_REFTYPE_PATH, "C:\\E", 1, names.data() + 4,
                               static_cast<ULONG>(names.size() - 4), &count, ENUMEA_LEVEL_NO_VALUE),
              NO_ERROR);
    ASSERT_EQ(count, 3u);
    std::vector<std::string> enumerated;
    ULONG total = 128;
    for (BYTE* p = names.data() + 4;;) {
        // Offset and both lengths are read before the entry is changed, because the move below
        // writes over them.
        ULONG next = get_u32(p);
        BYTE cbName = p[5];
        USHORT cbValue = get_u16(p + 6);
        enumerated.emplace_back(reinterpret_cast<char*>(p + 8), cbName);
        // Adds up the room each value entry will need: 28 + 28 + 20 on top of the 128 to spare
        // gives 204.
        total += (9 + cbName + cbValue + 3) & ~3u;
        // A GEA2 entry has only the name length between offset and name, so the name moves down by
        // three bytes, together with its zero byte. The areas overlap, hence memmove. The entries
        // keep their places, so the offsets between them stay right.
        std::memmove(p + 5, p + 8, cbName + 1u);
        p[4] = cbName;
        if (!next) break;
        p += next;
    }
    EXPECT_EQ(enumerated, (std::vector<std::string>{".LONGNAME", ".TYPE", "ZARN.NEED"}));
    std::vector<BYTE> values(total + 10, 0);
    // On the way in, the length field tells how much room there is; after the call it holds the
    // size used.
    put_u32(values.data(), total);
    EAOP2 q{names.data(), values.data(), 0};
    ASSERT_EQ(DosQueryPathInfo("C:\\E", FIL_QUERYEASFROMLIST, &q, sizeof q), NO_ERROR);
    ASSERT_EQ(get_u32(values.data()), list.size());
    // Byte for byte the list that was set, including order, flags and padding.
    EXPECT_EQ(std::vector<BYTE>(values.begin(), values.begin() + static_cast<long>(list.size())), list);

    // By handle as well; too small a buffer overflows.
    HFILE h;
    ASSERT_EQ(open_existing("C:\\E", &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE), NO_ERROR);
    std::vector<BYTE> again(total + 10, 0);
    put_u32(again.data(), total);
    EAOP2 q2{names.data(), again.data(), 0};
    ASSERT_EQ(DosQueryFileInfo(h, FIL_QUERYEASFROMLIST, &q2, sizeof q2), NO_ERROR);
    EXPECT_EQ(std::vector<BYTE>(again.begin(), again.begin() + static_cast<long>(list.size())), list);
    // Only the announced length shrinks. The vector is as large as before, so the refusal comes
    // from the number in the list.
    put_u32(again.data(), 20);
    EXPECT_EQ(DosQueryFileInfo(h, FIL_QUERYEASFROMLIST, &q2, sizeof q2), ERROR_BUFFER_OVERFLOW);
    HFILE hv = h;
    count = 1;
    // Here the handle is passed by address, and the listing starts with the second attribute. This
    // overwrites the name list, so the queries that use it have to come first.
    ASSERT_EQ(DosEnumAttribute(ENUMEA_REFTYPE_FHANDLE, &hv, 2, names.data(), 200, &count, ENUMEA_LEVEL_NO_VALUE),
              NO_ERROR);
    EXPECT_EQ(count, 1u);
    // The entry now starts at the beginning of the buffer, so its name length is at 5 and its name
    // at 8.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(names.data() + 8), names[5]), ".TYPE");
    DosClose(h);

    // The layer's own xattrs never show; a zero-length value deletes.
    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryPathInfo("C:\\E", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    fs.attrFile = FILE_HIDDEN;
    ASSERT_EQ(DosSetPathInfo("C:\\E", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    auto del = fea2list({{0, ".TYPE", ""}, {0, "ZARN.NEED", ""}});
    EAOP2 d{nullptr, del.data(), 0};
    ASSERT_EQ(DosSetPathInfo("C:\\E", FIL_QUERYEASIZE, &d, sizeof d, 0), NO_ERROR);
    ASSERT_EQ(DosQueryPathInfo("C:\\E", FIL_QUERYEASIZE, &fs4, sizeof fs4), NO_ERROR);
    // Only .LONGNAME is left: 4 + 28 = 32 bytes. The hidden attribute set just before adds nothing
    // to the size.
    EXPECT_EQ(fs4.cbList, fea2list({eas[0]}).size());
    count = 0xFFFFFFFFu;
    ASSERT_EQ(DosEnumAttribute(ENUMEA_REFTYPE_PATH, "C:\\E", 1, names.data(), 512, &count, ENUMEA_LEVEL_NO_VALUE),
              NO_ERROR);
    EXPECT_EQ(count, 1u);

    // A file without EAs: 4.
    write_file(c + "/N", "n");
    ASSERT_EQ(DosQueryPathInfo("C:\\N", FIL_QUERYEASIZE, &fs4, sizeof fs4), NO_ERROR);
    EXPECT_EQ(fs4.cbList, 4u);
    count = 0xFFFFFFFFu;
    ASSERT_EQ(DosEnumAttribute(ENUMEA_REFTYPE_PATH, "C:\\N", 1, names.data(), 512, &count, ENUMEA_LEVEL_NO_VALUE),
              NO_ERROR);
    EXPECT_EQ(count, 0u);
}

TEST_F(FsTest, EasOnDirectoriesAndAtCreation) {
    std::string c = map_drive('C', "c");
    auto list = fea2list({{0, "COMMENT", "dir"}});
    EAOP2 op{nullptr, list.data(), 0};
    ASSERT_EQ(DosCreateDir("C:\\WITHEA", &op), NO_ERROR);
    FILESTATUS4 fs4;
    ASSERT_EQ(DosQueryPathInfo("C:\\WITHEA", FIL_QUERYEASIZE, &fs4, sizeof fs4), NO_ERROR);
    EXPECT_EQ(fs4.cbList, list.size());
    HFILE h;
    ULONG action;
    // A new request block around the same list, this time given to DosOpen, so that the file has
    // its attributes from creation on.
    EAOP2 op2{nullptr, list.data(), 0};
    ASSERT_EQ(DosOpen("C:\\NEWFILE", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, &op2),
              NO_ERROR);
    // The size can be asked for through a handle opened for writing only.
    ASSERT_EQ(DosQueryFileInfo(h, FIL_QUERYEASIZE, &fs4, sizeof fs4), NO_ERROR);
    EXPECT_EQ(fs4.cbList, list.size());
    DosClose(h);
}

TEST_F(FsTest, DriveAsDevice) {
    std::string a = map_drive('A', "floppy");
    write_file(a + "/.zarn-medium", "capacity=1457664\nremovable=yes\n");
    HFILE h1, h2;
    ULONG action;
    ASSERT_EQ(DosOpen("A:", &h1, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_FLAGS_DASD | OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    // The second handle names the drive with a small letter and must reach the same device, or the
    // locks below would not meet.
    ASSERT_EQ(DosOpen("a:", &h2, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_FLAGS_DASD | OPEN_SHARE_DENYNONE,
                      nullptr),
              NO_ERROR);
    BYTE p = 0, d = 0;
    ULONG pl = 1, dl = 1;
    EXPECT_EQ(DosDevIOCtl(h1, IOCTL_DISK, DSK_LOCKDRIVE, &p, 1, &pl, &d, 1, &dl), NO_ERROR);
    // The lock belongs to the handle that took it: h2 is refused while h1 holds it and gets it
    // after h1 has unlocked.
    EXPECT_EQ(DosDevIOCtl(h2, IOCTL_DISK, DSK_LOCKDRIVE, &p, 1, &pl, &d, 1, &dl), ERROR_DRIVE_LOCKED);
    EXPECT_EQ(DosDevIOCtl(h1, IOCTL_DISK, DSK_UNLOCKDRIVE, &p, 1, &pl, &d, 1, &dl), NO_ERROR);
    EXPECT_EQ(DosDevIOCtl(h2, IOCTL_DISK, DSK_LOCKDRIVE, &p, 1, &pl, &d, 1, &dl), NO_ERROR);
    EXPECT_EQ(DosDevIOCtl(h2, IOCTL_DISK, DSK_UNLOCKDRIVE, &p, 1, &pl, &d, 1, &dl), NO_ERROR);
    // Neither of the possible answers, so the check proves that the call wrote the byte: 0 for
    // removable, 1 for not.
    d = 9;
    EXPECT_EQ(DosDevIOCtl(h1, IOCTL_DISK, DSK_BLOCKREMOVABLE, &p, 1, &pl, &d, 1, &dl), NO_ERROR);
    EXPECT_EQ(d, 0);
    // Changed while both handles are open; the next call must answer from the new text.
    write_file(a + "/.zarn-medium", "capacity=1457664\nremovable=no\n");
    EXPECT_EQ(DosDevIOCtl(h1, IOCTL_DISK, DSK_BLOCKREMOVABLE, &p, 1, &pl, &d, 1, &dl), NO_ERROR);
    EXPECT_EQ(d, 1);
    BYTE bpb[BPB_SIZE];
    ULONG bl = sizeof bpb;
    // This drive is a host directory, and the call for device parameters is refused on it.
    EXPECT_EQ(DosDevIOCtl(h1, IOCTL_DISK, DSK_GETDEVICEPARAMS, &p, 1, &pl, bpb, sizeof bpb, &bl), ERROR_NOT_SUPPORTED);
    DosClose(h1);
    DosClose(h2);
}
