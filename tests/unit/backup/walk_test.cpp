// The walk side on a real tree through the layer: walk order, selection
// by flags and exclusions, entry layout in elements, the running CRCs, the
// EA part, and paths too long for the search buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/options.h"
#include "backup/read_failures.h"
#include "backup/run_results.h"
#include "backup/walk_side.h"
#include "common/crc.h"
#include "common/format.h"
#include "common/patterns.h"
#include "common/unix_record.h"
#include "os2/os2.h"
#include "tests/kit/temp_drive.h"

using namespace backup;

namespace {

// Elements come from a pool and every record sent is kept as bytes.
struct collecting_port {
    // Owns the elements for the whole test; free_list holds plain pointers into it. When the
    // vector grows, the owners move but the arrays stay where they are.
    std::vector<std::unique_ptr<std::uint8_t[]>> pool;
    std::vector<std::uint8_t*> free_list;
    std::vector<std::vector<std::uint8_t>> sent;
    // Elements taken and not yet sent or given back. A count of 0 after a walk shows that no path
    // through it, refusals and skipped files included, kept an element.
    int outstanding = 0;

    static std::uint8_t* take(void* c) {
        auto* p = static_cast<collecting_port*>(c);
        ++p->outstanding;
        if (p->free_list.empty()) {
            // A new element is zeroed, so stale bytes can be noticed only from the second use of
            // an element on.
            p->pool.push_back(std::make_unique<std::uint8_t[]>(ELEMENT_SIZE));
            return p->pool.back().get();
        }
        std::uint8_t* e = p->free_list.back();
        p->free_list.pop_back();
        std::memset(e, 0xEE, ELEMENT_SIZE);  // stale contents must not leak into records
        return e;
    }
    static void send(void* c, std::uint8_t* e) {
        auto* p = static_cast<collecting_port*>(c);
        // Copied before the element goes back, because the next take overwrites it. Only the
        // header and the stated payload are kept, so a wrong payload length shows up as missing or
        // extra bytes.
        p->sent.emplace_back(e, e + RECORD_HEADER_SIZE + record::payload_length(e));
        // Sending ends the walk side's hold on the element, so it counts as returned and can be
        // reused at once.
        give_back(c, e);
    }
    static void give_back(void* c, std::uint8_t* e) {
        auto* p = static_cast<collecting_port*>(c);
        --p->outstanding;
        p->free_list.push_back(e);
    }
    element_port port() {
        element_port port;
        // The port points back at this object, which therefore must stay where it is for as long
        // as a walk may use the port.
        port.context = this;
        port.take_free = take;
        port.send = send;
        port.give_back = give_back;
        return port;
    }
};

struct entry_seen {
    std::string name;
    std::uint8_t type;
    std::vector<std::uint8_t> content;  // EA part and data
};

// A temporary tree mapped as drive C: and a walk over it whose records are collected. Everything
// is public, because make_dir_with_tmp is a free function that calls dir() and file() on the test.
class Walk : public ::testing::Test {
public:
    drive_kit::temp_drive drive{"walk"};
    std::string root;
    backup_options options;
    run_results results;
    file_notes notes;
    collecting_port port;
    walk_state state;

    void SetUp() override {
        root = drive.map('C');
        // Done once per test. The state goes on using the fixture's own options and results:
        // exclusions added after this call take effect, and the tests read the counts and the exit
        // code from results.
        walk_init(state, options, results, notes, port.port());
    }

    void file(const std::string& rel, const std::string& content) {
        // Takes a path on the host, with forward slashes below the root, unlike walk(), which
        // takes a drive path. An existing file is replaced, which the element-size test uses to
        // change the length.
        std::ofstream(root + "/" + rel, std::ios::binary) << content;
    }
    void dir(const std::string& rel) { ::mkdir((root + "/" + rel).c_str(), 0777); }
    void hide(const char* path) {
        FILESTATUS3 info{};
        ASSERT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), NO_ERROR);
        // The attributes are read, changed and written back, so the archive bit and the times keep
        // their values.
        info.attrFile |= FILE_HIDDEN;
        ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0), NO_ERROR);
    }

    // The flags belong to one starting path and are set anew for each. The rest of the state, the
    // results and the records sent carry over, so a test that walks twice clears port.sent in
    // between.
    void walk(const char* pattern, std::uint32_t flags) {
        state.path_flags = flags;
        back_up_path(state, pattern);
    }

    // Puts the entries together again from the records: a header record opens an entry with what
    // follows its name, and continuation records add to the entry opened last. This works on the
    // bytes directly because the walk side sends its data unpacked.
    std::vector<entry_seen> entries() const {
        std::vector<entry_seen> out;
        for (const auto& r : port.sent) {
            const std::uint8_t* p = record::payload(r.data());
            // The end record is marked as an entry start too, but its type is below REC_DIR.
            // Without the second condition its two bytes would be read as an entry header.
            if (record::entry_start(r.data()) && record::type(r.data()) >= REC_DIR) {
                // The name length includes the closing zero, so the EA part starts right behind
                // it.
                const int head = ENTRY_HEADER_SIZE + entry::name_length(p);
                out.push_back({entry::name(p), record::type(r.data()),
                               std::vector<std::uint8_t>(p + head, p + record::payload_length(r.data()))});
            } else if (!record::entry_start(r.data()) && !out.empty()) {
                out.back().content.insert(out.back().content.end(), p, p + record::payload_length(r.data()));
            }
        }
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : entries()) n.push_back(e.name);
        return n;
    }
    void exclude(const char* pattern, std::uint32_t flags = 0) {
        ASSERT_TRUE(add_path(options.exclude_list, pattern, flags));
    }
};

// Neither subdirectories nor hidden files are included; tests that want them add those flags.
constexpr std::uint32_t DEFAULTS = PATH_EMPTY | PATH_EAS;

// The EA part at the start of an entry's content.
std::vector<std::uint8_t> ea_part_of(const entry_seen& e) {
    // The EA part opens with its own length, in which the four length bytes are counted; an empty
    // list is therefore 4, 0, 0, 0. The content must hold at least those four bytes.
    return std::vector<std::uint8_t>(e.content.begin(), e.content.begin() + get_u32(e.content.data()));
}

// An EA part without its Linux record, which must be there and say what
// the host's lstat says.
std::vector<std::uint8_t> user_part(std::vector<std::uint8_t> part, const std::string& host_path) {
    const unix_record::found f = unix_record::find(part.data(), static_cast<std::uint32_t>(part.size()));
    EXPECT_TRUE(f.present) << host_path;
    unix_record::record r;
    // decode runs only if the record was found; otherwise f.value has nothing to offer.
    EXPECT_TRUE(f.present && unix_record::decode(f.value, f.size, &r)) << host_path;
    struct stat st;
    EXPECT_EQ(::lstat(host_path.c_str(), &st), 0);
    // Only the permission bits and the set-id and sticky bits are compared; the file type in
    // st_mode is masked out.
    EXPECT_EQ(r.mode, st.st_mode & 07777u) << host_path;
    EXPECT_EQ(r.uid, st.st_uid);
    EXPECT_EQ(r.gid, st.st_gid);
    // strip works in place and returns the new length. The part came in by value, so the caller's
    // bytes, which may still be needed for a CRC, are untouched.
    part.resize(unix_record::strip(part.data(), static_cast<std::uint32_t>(part.size())));
    return part;
}


TEST_F(Walk, DirectoryThenFilesThenSubdirectoriesDepthFirst) {
    // The files and directories are created out of order on purpose, so the sorted result comes
    // from the walk and not from the order of creation.
    file("b.txt", "bb");
    file("a.txt", "a");
    file(".profile", "dot files are hidden files: not taken without /H");
    dir("sub2");
    file("sub2/z.txt", "z");
    dir("sub1");
    file("sub1/x.txt", "x");
    dir("sub1/deep");
    file("sub1/deep/y.txt", "y");
    dir(".git");
    file(".git/config", "dot directories are walked as hidden directories are");
    walk("C:\\", DEFAULTS | PATH_SUBDIRS);
    const std::vector<std::string> expected = {"C:",          "C:\\a.txt",          "C:\\b.txt",
                                               "C:\\.git",    "C:\\.git\\config",   "C:\\sub1",
                                               "C:\\sub1\\x.txt",    "C:\\sub1\\deep",
                                               "C:\\sub1\\deep\\y.txt", "C:\\sub2", "C:\\sub2\\z.txt"};
    EXPECT_EQ(names(), expected);
    // Directories count as well: the 11 entries include the root and four more directories.
    EXPECT_EQ(results.files_backed_up, expected.size());
    EXPECT_EQ(results.hidden_passed_over, 1u);  // .profile
    EXPECT_EQ(port.outstanding, 0);
}

TEST_F(Walk, StartingPathsNameWhatIsWalked) {
    dir("dir");
    file("dir/x.txt", "x");
    file("dir/y.c", "y");
    dir("dir/sub");
    // The same file name on a second level: with PATH_SUBDIRS a file name is looked for in the
    // subdirectories too, and their own entries appear although they do not match it.
    file("dir/sub/x.txt", "x2");
    file("top.c", "t");
    struct {
        const char* pattern;
        std::uint32_t flags;
        std::vector<std::string> expected;
    } cases[] = {
        // Typed components that name host objects take the host's case.
        {"C:\\DIR", DEFAULTS, {"C:\\dir", "C:\\dir\\x.txt", "C:\\dir\\y.c"}},
        {"C:\\DIR\\X.TXT", DEFAULTS, {"C:\\dir", "C:\\dir\\x.txt"}},
        {"C:\\DIR\\X.TXT", DEFAULTS | PATH_SUBDIRS, {"C:\\dir", "C:\\dir\\x.txt", "C:\\dir\\sub", "C:\\dir\\sub\\x.txt"}},
        {"C:\\DIR\\*.C", DEFAULTS, {"C:\\dir", "C:\\dir\\y.c"}},
        {"C:*.C", DEFAULTS, {"C:top.c"}},  // no backslash: no directory entry
        {"C:", DEFAULTS, {"C:", "C:\\top.c"}},
        {"C:\\NOTHING\\*.Q", DEFAULTS, {}},  // a directory that is not there: no entry
    };
    for (const auto& c : cases) {
        // The port keeps records over several walks; without this, a case would see the entries of
        // those before it.
        port.sent.clear();
        walk(c.pattern, c.flags);
        EXPECT_EQ(names(), c.expected) << c.pattern;
    }
}

// A starting path that names nothing ends the run with 2; one whose files
// the incremental filter or an exclusion leaves out named something.
TEST_F(Walk, StartingPathsThatSelectNothingRaiseTheExitCode) {
    dir("dir");
    file("dir/x.txt", "x");
    dir("empty");
    struct {
        const char* pattern;
        std::uint32_t flags;
        int exit_code;
    } cases[] = {
        {"C:\\NOTHING\\FOO", DEFAULTS, 2},       // no such directory
        {"C:\\DIR\\*.Q", DEFAULTS, 2},           // a pattern matching no file
        {"C:\\DIR\\NONE.TXT", DEFAULTS, 2},      // no such file
        {"C:\\DIR\\*.Q", DEFAULTS | PATH_SUBDIRS, 2},
        {"C:\\DIR\\X.TXT", DEFAULTS, 0},
        {"C:\\EMPTY", DEFAULTS, 0},                // a directory named, however empty
        {"C:\\", DEFAULTS, 0},
        {"C:\\DIR\\*.TXT", DEFAULTS | PATH_INCREMENTAL, 0},  // found, left out by its archive bit
        {"C:\\DIR\\*.TXT", DEFAULTS, 0},                     // found, left out by the exclusion
    };
    FILESTATUS3 info{};
    ASSERT_EQ(DosQueryPathInfo("C:\\dir\\x.txt", FIL_STANDARD, &info, sizeof info), NO_ERROR);
    // Both reasons for leaving a file out are set up on the same file, before the loop, and hold
    // for every case. The plain X.TXT case too ends with 0, although the exclusion keeps the file
    // out: having been found is what counts.
    info.attrFile &= ~FILE_ARCHIVED;
    ASSERT_EQ(DosSetPathInfo("C:\\dir\\x.txt", FIL_STANDARD, &info, sizeof info, 0), NO_ERROR);
    exclude("C:\\DIR\\X.TXT");
    for (const auto& c : cases) {
        // The walks share one results object, so a 2 from one case would otherwise still be there
        // in the next.
        results.exit_code = 0;
        walk(c.pattern, c.flags);
        EXPECT_EQ(results.exit_code, c.exit_code) << c.pattern << " " << c.flags;
    }
}

TEST_F(Walk, HiddenFilesOnlyWithHButHiddenDirectoriesAlwaysWalked) {
    dir("hid");
    file("hid/seen.txt", "s");
    file("hid/secret.txt", "x");
    file("plain.txt", "p");
    hide("C:\\hid");
    hide("C:\\hid\\secret.txt");
    walk("C:\\", DEFAULTS | PATH_SUBDIRS);
    EXPECT_EQ(names(), (std::vector<std::string>{"C:", "C:\\plain.txt", "C:\\hid", "C:\\hid\\seen.txt"}));
    port.sent.clear();
    // Only the hidden file is added by PATH_HIDDEN; the hidden directory and its visible file were
    // there without it.
    walk("C:\\", DEFAULTS | PATH_SUBDIRS | PATH_HIDDEN);
    EXPECT_EQ(names(), (std::vector<std::string>{"C:", "C:\\plain.txt", "C:\\hid", "C:\\hid\\secret.txt",
                                                 "C:\\hid\\seen.txt"}));
}

// Declared here because the two tests that use it come before its definition.
void make_dir_with_tmp(Walk& w);

TEST_F(Walk, ExcludingADirectoryByNameLeavesOutOnlyItsEntry) {
    make_dir_with_tmp(*this);
    // Without a wildcard the pattern matches the name of the directory and nothing below it, so
    // its entry is missing while the walk still goes in and takes t.txt and inner.
    exclude("C:\\DIR\\TMP");
    walk("C:\\DIR", DEFAULTS | PATH_SUBDIRS);
    EXPECT_EQ(names(), (std::vector<std::string>{"C:\\dir", "C:\\dir\\keep.txt", "C:\\dir\\tmp\\t.txt",
                                                 "C:\\dir\\tmp\\inner", "C:\\dir\\tmp\\inner\\i.txt"}));
}

TEST_F(Walk, ExcludingADirectorysContentsKeepsTheWalkOutOfIt) {
    make_dir_with_tmp(*this);
    // Here the pattern matches what lies in the directory and not the directory itself: its entry
    // stays, and neither t.txt nor inner with its file appears.
    exclude("C:\\DIR\\TMP\\*");
    walk("C:\\DIR", DEFAULTS | PATH_SUBDIRS);
    EXPECT_EQ(names(), (std::vector<std::string>{"C:\\dir", "C:\\dir\\keep.txt", "C:\\dir\\tmp"}));
}

// The excluded directory holds both a file and a subdirectory with a file, so a test can tell
// whether the entry, the contents or the whole branch was left out. keep.txt shows that its
// neighbours are unaffected.
void make_dir_with_tmp(Walk& w) {
    w.dir("dir");
    w.dir("dir/tmp");
    w.file("dir/tmp/t.txt", "t");
    w.dir("dir/tmp/inner");
    w.file("dir/tmp/inner/i.txt", "i");
    w.file("dir/keep.txt", "k");
}

TEST_F(Walk, EmptyFilesWithAndWithoutE) {
    file("empty.txt", "");
    file("full.txt", "f");
    walk("C:\\", DEFAULTS);
    auto seen = entries();
    // The root, the empty file and the full one.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].name, "C:\\empty.txt");
    EXPECT_EQ(seen[1].type, REC_EMPTY_FILE);
    EXPECT_EQ(seen[1].content.size(), get_u32(seen[1].content.data()));  // no data after the EA part
    // No user attributes: the empty EA list but for the Linux record.
    EXPECT_EQ(user_part(seen[1].content, root + "/empty.txt"), (std::vector<std::uint8_t>{4, 0, 0, 0}));
    port.sent.clear();
    walk("C:\\", PATH_EAS);
    EXPECT_EQ(names(), (std::vector<std::string>{"C:", "C:\\full.txt"}));
    EXPECT_EQ(port.outstanding, 0);
    EXPECT_EQ(results.exit_code, 0);  // an empty file left out is no error
}

TEST_F(Walk, FileThatFillsExactlyOneElement) {
    // 16 + 9 ("C:\A.TXT" and its zero) + the EA part (no user EAs: the
    // Linux record alone) + the data = 8186.
    file("A.TXT", "");
    // A first walk with the file empty measures the EA part, whose length comes from the Linux
    // record and is not fixed here. Entry 0 is the directory "C:", entry 1 the file.
    walk("C:\\A.TXT", DEFAULTS);
    const int ea_length = static_cast<int>(get_u32(entries().at(1).content.data()));
    const int fills = MAX_PAYLOAD - 16 - 9 - ea_length;
    // The two sides of the limit: the first size ends exactly with the element and must not cause
    // an empty continuation record; one byte more must go into a continuation record of length 1.
    for (int size : {fills, fills + 1}) {
        port.sent.clear();
        file("A.TXT", std::string(static_cast<std::size_t>(size), 'q'));
        walk("C:\\A.TXT", DEFAULTS);
        ASSERT_GE(port.sent.size(), 2u);
        const auto& header = port.sent[1];  // after the directory entry "C:"
        EXPECT_EQ(record::payload_length(header.data()), MAX_PAYLOAD);
        // The entry states the length of the whole file data, even when part of it follows in
        // another record; the EA part is not counted.
        EXPECT_EQ(entry::size(record::payload(header.data())), static_cast<std::uint32_t>(size));
        if (size == fills) {
            EXPECT_EQ(port.sent.size(), 2u);
        } else {
            ASSERT_EQ(port.sent.size(), 3u);
            EXPECT_FALSE(record::entry_start(port.sent[2].data()));
            EXPECT_EQ(record::type(port.sent[2].data()), REC_STORED);
            EXPECT_EQ(record::payload_length(port.sent[2].data()), 1);
        }
        EXPECT_EQ(port.outstanding, 0);
    }
}

TEST_F(Walk, RunningCrcsTravelInTheNextHeaderAndTheEndRecord) {
    // 20000 bytes are more than two full payloads of 8186, so the file needs three records and its
    // CRC has to run on from one to the next.
    std::string big(20000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    file("one.bin", big);
    file("two.txt", "second");
    ASSERT_EQ(::setxattr((root + "/two.txt").c_str(), "user.NOTE", "ea value", 8, 0), 0);
    walk("C:\\", DEFAULTS);
    // Has to come after the last path: it sends the end record, which carries the CRCs of the last
    // file because no further header will.
    end_of_input(state);

    auto seen = entries();
    ASSERT_EQ(seen.size(), 3u);
    const auto& two = seen[2];
    // two.txt: an FEA2LIST with one entry, then the data.
    const std::uint32_t ea_length = get_u32(two.content.data());
    ASSERT_GT(ea_length, 4u);
    // The first entry starts behind the list's length. Within it the name begins at byte 8 and is
    // followed by a zero, so a name of four letters puts the value at 8 + 4 + 1 = 13. The "user."
    // prefix of the host is not part of the stored name.
    const std::uint8_t* fea = two.content.data() + 4;
    EXPECT_EQ(fea[5], 4);                      // name length
    EXPECT_EQ(get_u16(fea + 6), 8);            // value length
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fea + 8), 4), "NOTE");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fea + 13), 8), "ea value");
    EXPECT_EQ(std::string(two.content.begin() + ea_length, two.content.end()), "second");

    // Header of two.txt carries the CRCs of one.bin; the end record those of two.txt.
    const std::uint8_t* two_header = nullptr;
    // Looks for the record again because entries() does not keep the entry headers. The pointer
    // leads into port.sent, so nothing may be sent while it is in use.
    for (const auto& r : port.sent)
        if (record::entry_start(r.data()) && record::type(r.data()) >= REC_DIR &&
            std::string(entry::name(record::payload(r.data()))) == "C:\\two.txt")
            two_header = record::payload(r.data());
    ASSERT_NE(two_header, nullptr);
    EXPECT_EQ(entry::prev_data_crc(two_header), crc_add(0, big.data(), static_cast<std::int32_t>(big.size())));
    const std::vector<std::uint8_t> one_part = ea_part_of(seen[1]);
    EXPECT_EQ(user_part(one_part, root + "/one.bin"), (std::vector<std::uint8_t>{4, 0, 0, 0}));
    // The CRC covers the EA part as it was sent, with the Linux record in it, hence one_part and
    // not the stripped form.
    EXPECT_EQ(entry::prev_ea_crc(two_header), crc_add(0, one_part.data(), static_cast<std::int32_t>(one_part.size())));

    const auto& end = port.sent.back();
    EXPECT_EQ(record::type(end.data()), REC_END);
    EXPECT_TRUE(record::entry_start(end.data()));
    EXPECT_EQ(record::payload_length(end.data()), 2);
    // In the end record the CRC field does not describe its own payload: it holds the data CRC of
    // the last file, and the two payload bytes hold the CRC of its EA part.
    EXPECT_EQ(record::crc(end.data()), crc_add(0, "second", 6));
    EXPECT_EQ(get_u16(record::payload(end.data())), crc_add(0, two.content.data(), static_cast<std::int32_t>(ea_length)));
    // EA parts and data, root's included.
    EXPECT_EQ(results.bytes_input, ea_part_of(seen[0]).size() + big.size() + one_part.size() + ea_length + 6u);
}

TEST_F(Walk, WithoutJEveryEaPartIsEmpty) {
    file("e.txt", "x");
    ASSERT_EQ(::setxattr((root + "/e.txt").c_str(), "user.NOTE", "v", 1, 0), 0);
    walk("C:\\E.TXT", PATH_EMPTY);
    auto seen = entries();
    ASSERT_EQ(seen.size(), 2u);
    // The user's attributes are left out; the Linux record is no user attribute.
    EXPECT_EQ(user_part(ea_part_of(seen[1]), root + "/e.txt"), (std::vector<std::uint8_t>{4, 0, 0, 0}));
    // Behind the EA part comes the single byte of data, so leaving out the attributes did not
    // touch the file's content.
    EXPECT_EQ(seen[1].content.size(), ea_part_of(seen[1]).size() + 1);
}

TEST_F(Walk, PathsTooLongForTheSearchBufferAreReportedNotBuilt) {
    const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
    dir(a);
    dir(a + "/" + b);
    file(a + "/" + b + "/short.txt", "fits");     // 2 + 1 + 100 + 1 + 100 + 1 + 9 = 214
    file(a + "/" + b + "/" + c, "does not fit");  // 305 characters
    dir(a + "/" + b + "/" + c + "d");             // its search path would not fit either
    walk("C:\\", DEFAULTS | PATH_SUBDIRS);
    const std::vector<std::string> seen = names();
    const std::string base = "C:\\" + a + "\\" + b;
    // The overlong file sorts before short.txt, so the presence of short.txt shows that the walk
    // reports a path it cannot build, passes over it and goes on with the rest of the directory.
    EXPECT_EQ(seen, (std::vector<std::string>{"C:", "C:\\" + a, base, base + "\\short.txt"}));
    EXPECT_EQ(results.exit_code, 2);
    EXPECT_EQ(port.outstanding, 0);
}

TEST_F(Walk, OverlongStartingPathIsRefused) {
    // 303 characters in all. The path is refused as a whole, before any record goes out, so not
    // even the entry of its directory is sent.
    const std::string pattern = "C:\\" + std::string(300, 'x');
    walk(pattern.c_str(), DEFAULTS);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(results.exit_code, 2);
}

TEST_F(Walk, IncrementalTakesOnlyFilesWithTheArchiveBit) {
    file("new.txt", "n");
    file("old.txt", "o");
    FILESTATUS3 info{};
    ASSERT_EQ(DosQueryPathInfo("C:\\old.txt", FIL_STANDARD, &info, sizeof info), NO_ERROR);
    // A new file has its archive bit set, so clearing it on one of the two is enough to tell them
    // apart.
    info.attrFile &= ~FILE_ARCHIVED;
    ASSERT_EQ(DosSetPathInfo("C:\\old.txt", FIL_STANDARD, &info, sizeof info, 0), NO_ERROR);
    walk("C:\\", DEFAULTS | PATH_INCREMENTAL);
    // The filter applies to files; the directory still gets its entry.
    EXPECT_EQ(names(), (std::vector<std::string>{"C:", "C:\\new.txt"}));
    port.sent.clear();
    // The same state walks again without the flag and takes both files, so the filter of the first
    // walk leaves nothing behind.
    walk("C:\\", DEFAULTS);
    EXPECT_EQ(names(), (std::vector<std::string>{"C:", "C:\\new.txt", "C:\\old.txt"}));
}

}  // namespace
