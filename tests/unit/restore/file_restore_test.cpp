// File restore on a drive mapped to a temporary directory: target names
// for /A and /C (and the refusal of names that leave the current
// directory), the overwrite table, verify mode, directories on the way,
// the data CRC at the close.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "restore/file_restore.h"
#include "recording_screen.h"
#include "tests/kit/stream_kit.h"
#include "tests/kit/temp_drive.h"

namespace {

using namespace restore;
using namespace restore_test;
using namespace stream_kit;
namespace fs = std::filesystem;

// The date and time that file_record puts in its headers. The overwrite cases choose their disk
// times around this moment.
constexpr std::uint16_t STORED_DATE = make_fdate(2020, 5, 17);
constexpr std::uint16_t STORED_TIME = make_ftime(10, 20, 30);

// timegm reads the fields as UTC, so the result does not depend on the host's time zone. tm counts
// years from 1900 and months from zero: May 2020 becomes 120 and 4.
std::time_t host_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// One stored name with the two results expected from it: the target to open, and the display text,
// which keeps the part cut off in parentheses. safe is the expected return value, false in the
// rows where the cut leaves an empty target.
struct cut_case {
    bool to_subdirectories;
    bool to_current_directory;
    const char* stored;
    const char* target;
    const char* display;
    bool safe;
};

TEST(TargetName, CutsForAllAndCurrentDirectory) {
    const cut_case cases[] = {
        {false, false, "C:\\DATA\\LETTER.TXT", "C:\\DATA\\LETTER.TXT", "C:\\DATA\\LETTER.TXT", true},
        {true, false, "C:\\DATA\\LETTER.TXT", "DATA\\LETTER.TXT", "(C:\\) DATA\\LETTER.TXT", true},
        {false, true, "C:\\DATA\\LETTER.TXT", "LETTER.TXT", "(C:\\DATA\\) LETTER.TXT", true},
        {true, false, "\\X.TXT", "X.TXT", "(\\) X.TXT", true},
        {true, false, "X.TXT", "X.TXT", "X.TXT", true},
        {false, true, "C:X.TXT", "X.TXT", "(C:) X.TXT", true},
        {true, false, "C:", ".", "(C:) .", true},  // the root is the current directory
        {true, false, "C:\\", ".", "(C:\\) .", true},
        // /C: a name that is only a drive or a root leaves no file name.
        {false, true, "C:\\", "", "(C:\\) ", false},
        {false, true, "C:", "", "(C:) ", false},
        // Names that were refused are still cut for the screen, at either
        // separator.
        {true, false, "C:/..\\ETC", "..\\ETC", "(C:/) ..\\ETC", true},
        {false, true, "C:\\DIR\\../../F", "F", "(C:\\DIR\\../../) F", true},
    };
    for (const cut_case& c : cases) {
        restore_options options;
        options.to_subdirectories = c.to_subdirectories;
        options.to_current_directory = c.to_current_directory;
        char target[NAME_BUFFER_SIZE];
        // The shown name can be longer than the target, since it also holds the cut part, two
        // parentheses and a space; hence the 16 extra bytes.
        char display[NAME_BUFFER_SIZE + 16];
        EXPECT_EQ(cut_target_name(options, c.stored, target, display, NAME_BUFFER_SIZE), c.safe) << c.stored;
        EXPECT_STREQ(target, c.target) << c.stored;
        EXPECT_STREQ(display, c.display) << c.stored;
    }
}

TEST(TargetName, LongNamesAreCutToTheBuffers) {
    // The target takes size - 1 bytes, the shown name size + 15.
    struct sized_case {
        bool to_current_directory;
        const char* stored;
        std::uint32_t size;
        const char* target;
        const char* display;
    };
    // With size 4 the target keeps three characters, "F.T". The shown name may take 19, and
    // "(C:\A\LONGER\PATH\)" is exactly 19 long, so neither the space nor the file name follows it.
    const sized_case cases[] = {
        {false, "C:\\DATA\\LETTER.TXT", 8, "DATA\\LE", "(C:\\) DATA\\LE"},
        {true, "C:\\A\\LONGER\\PATH\\F.TXT", 4, "F.T", "(C:\\A\\LONGER\\PATH\\)"},
        {true, "C:\\A\\B\\F.TXT", 1, "", "(C:\\A\\B\\) "},
        {false, "C:\\X", 2, "X", "(C:\\) X"},
    };
    for (const sized_case& c : cases) {
        restore_options options;
        // Exactly one of the two cuts is on in each row.
        options.to_subdirectories = !c.to_current_directory;
        options.to_current_directory = c.to_current_directory;
        char target[64];
        char display[64 + 16];
        // Filling both buffers with # makes a missing ending zero show up as extra characters in
        // the comparisons.
        std::memset(target, '#', sizeof target);
        std::memset(display, '#', sizeof display);
        cut_target_name(options, c.stored, target, display, c.size);
        EXPECT_STREQ(target, c.target) << c.stored;
        EXPECT_STREQ(display, c.display) << c.stored;
    }
}

// The result is the sign of the first date and time against the second. The date decides before
// the time: 2021 at midnight is later than May 2020 at 10:20:30, and 30 April at 23:59:58 is
// earlier.
TEST(CompareFileTimes, FieldByField) {
    const std::uint16_t d = make_fdate(2020, 5, 17);
    const std::uint16_t t = make_ftime(10, 20, 30);
    EXPECT_EQ(compare_file_times(d, t, d, t), 0);
    EXPECT_EQ(compare_file_times(make_fdate(2021, 1, 1), 0, d, t), 1);
    EXPECT_EQ(compare_file_times(make_fdate(2020, 4, 30), make_ftime(23, 59, 58), d, t), -1);
    EXPECT_EQ(compare_file_times(d, make_ftime(10, 20, 32), d, t), 1);
    // 10:19:58 has the larger seconds but the smaller minute, so it must count as earlier.
    EXPECT_EQ(compare_file_times(d, make_ftime(10, 19, 58), d, t), -1);
}

// A restore into drive Q:, mapped to a fresh temporary directory.
struct restore_fixture : ::testing::Test {
    drive_kit::temp_drive drive{"restore"};
    fs::path root;
    screen_record screen;
    // The guard takes the screen by reference, so screen has to be declared before it; members are
    // destroyed in reverse order, the guard first.
    screen_guard guard{screen};
    restore_options options;
    run_results results;
    // Parentheses, not braces: this is a buffer of FILE_BUFFER_SIZE bytes, not a list of one
    // value. The restores get a pointer into it, so it must not be resized while one is in use.
    bytes io_buffer = bytes(FILE_BUFFER_SIZE);
    file_restore restore;

    void SetUp() override {
        root = drive.map('Q');
        finish_options(options);
    }
    void TearDown() override {
        // This also runs after tests that never started this restore and after one that has
        // already finished it, so finish_file_restore must accept both.
        finish_file_restore(restore);
    }

    // Tests that change options do so before calling this. The one that calls it repeatedly
    // finishes the previous restore first.
    void start() { start_file_restore(restore, options, recording_ui(), results, io_buffer.data()); }

    // Header record of a file entry with the empty EA part and all its data.
    static bytes file_record(const std::string& name, const bytes& data) {
        // The size field counts the file's data alone, not the EA part in front of it. The 0 after
        // it is the CRC field for the entry before.
        return make_record(REC_STORED,
                           entry_payload({name, static_cast<std::uint32_t>(data.size()), 0, STORED_DATE, STORED_TIME},
                                         concat(empty_ea_part(), data)),
                           true);
    }

    // Restores one whole file entry; returns begin_file's result.
    int restore_file(const std::string& name, const bytes& data, int expected_crc = -1) {
        // Passes the entry through begin_file and end_file. A negative expected_crc stands for the
        // CRC of the data itself; a value from 0 up is used as given, to force a mismatch.
        // end_file is called even when begin_file dropped the entry, so it has to cope with having
        // no open file.
        const bytes record = file_record(name, data);
        std::uint32_t ea_remaining = 0;
        const int dropped = begin_file(restore, record.data(), ea_remaining);
        // The empty EA part is complete within the header record, so none of it may be left to
        // come.
        EXPECT_EQ(ea_remaining, 0u);
        end_file(restore, expected_crc < 0 ? crc_of(data) : static_cast<std::uint16_t>(expected_crc));
        return dropped;
    }

    void write_host(const std::string& rel, const std::string& content, std::time_t mtime) {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        // The unnamed stream is closed at the end of this statement. The time must be set after
        // that, or the write would replace it with the current time.
        std::ofstream(p, std::ios::binary) << content;
        utimbuf times{mtime, mtime};
        utime(p.c_str(), &times);
    }
    // A missing file reads as an empty string, so tests that care about the difference check for
    // existence separately.
    std::string read_host(const std::string& rel) {
        std::ifstream in(root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void make_hidden(const std::string& name) {
        // The present information is read first and written back with one bit added, so the file
        // keeps the time that the overwrite check compares.
        FILESTATUS3 info{};
        ASSERT_EQ(DosQueryPathInfo(name.c_str(), FIL_STANDARD, &info, sizeof info), NO_ERROR);
        info.attrFile |= FILE_HIDDEN;
        ASSERT_EQ(DosSetPathInfo(name.c_str(), FIL_STANDARD, &info, sizeof info, 0), NO_ERROR);
    }
    // With no notes yet this gives an empty string, so a comparison fails cleanly instead of
    // calling back() on an empty vector.
    std::string last_note() const { return screen.name_notes.empty() ? "" : screen.name_notes.back(); }
};

TEST_F(restore_fixture, RestoresWithDirectoriesOnTheWayAndSetsTheTime) {
    start();
    const bytes data{'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(restore_file("Q:\\DATA\\SUB\\A.TXT", data), 0);
    EXPECT_EQ(read_host("DATA/SUB/A.TXT"), "hello");
    EXPECT_EQ(last_note(), "Restored OK");
    struct stat st{};
    ASSERT_EQ(stat((root / "DATA/SUB/A.TXT").c_str(), &st), 0);
    // The stored date and time are expected on disk read as UTC, the same way host_time builds
    // them.
    EXPECT_EQ(st.st_mtime, host_time(2020, 5, 17, 10, 20, 30));
    EXPECT_EQ(results.exit_code, 0);
    EXPECT_TRUE(results.name_matched);
    EXPECT_EQ(restore.file_count, 1u);
    EXPECT_EQ(screen.name_lines, std::vector<std::string>{"Q:\\DATA\\SUB\\A.TXT"});
}

TEST_F(restore_fixture, KeepRestoreTimeLeavesTheTimeOfTheRestore) {
    options.keep_restore_time = true;
    start();
    const std::time_t before = std::time(nullptr);
    restore_file("Q:\\A.TXT", bytes{'x'});
    struct stat st{};
    ASSERT_EQ(stat((root / "A.TXT").c_str(), &st), 0);
    // The two seconds allow for file times coarser than the clock. The stored time, in 2020, would
    // fall far below this bound.
    EXPECT_GE(st.st_mtime, before - 2);
}

TEST_F(restore_fixture, DataCrcMismatchIsReportedAndLogged) {
    start();
    // 0x1234 replaces the CRC of the two bytes, so the data arrives whole and the comparison at
    // the close is what fails.
    restore_file("Q:\\A.TXT", bytes{'a', 'b'}, 0x1234);
    EXPECT_EQ(last_note(), "CRC error");
    EXPECT_EQ(results.crc_errors, 1u);
    EXPECT_EQ(results.exit_code, 2);
    EXPECT_EQ(screen.log, std::vector<std::string>{"Q:\\A.TXT CRC error"});
}

TEST_F(restore_fixture, UnselectedNamesAreSkipped) {
    restore_options only_c;
    add_path(only_c.selection, "*.C", PATH_SUBDIRS);
    only_c.pattern_given = true;
    start_file_restore(restore, only_c, recording_ui(), results, io_buffer.data());
    // The result 1 tells the caller that the entry was dropped. A skipped name also leaves
    // name_matched false.
    EXPECT_EQ(restore_file("Q:\\A.TXT", bytes{'x'}), 1);
    EXPECT_EQ(last_note(), "Skipped");
    EXPECT_FALSE(results.name_matched);
    EXPECT_FALSE(fs::exists(root / "A.TXT"));
}

// The file on disk before the restore, compared with the stored time of 17 May 2020, 10:20:30:
// older is 2019, newer is 2022, and same is that very second.
enum class existing { none, older, older_hidden, same, newer, newer_hidden };

struct overwrite_case {
    existing state;
    unsigned mode;
    bool replaced;
    const char* disk_note;  // nullptr: no note before the outcome
};

TEST_F(restore_fixture, OverwriteTable) {
    // Each value contains the 2, which lets a file that is not more recent be replaced, hidden or
    // not. By the table, 6 also replaces more recent files, hidden or not; 10 replaces a more
    // recent file if it is hidden but keeps a plain one; 14 replaces both.
    const unsigned W0 = 2, W1 = 6, W2 = 10, W3 = 14;
    const overwrite_case cases[] = {
        {existing::none, 0, true, nullptr},
        {existing::older, 0, false, nullptr},
        {existing::older, W0, true, nullptr},
        {existing::same, W0, true, nullptr},  // the same time is not more recent
        {existing::older_hidden, 0, false, "Hidden or system file"},
        {existing::older_hidden, W0, true, nullptr},
        {existing::newer, 0, false, "More recent file"},
        {existing::newer, W0, false, "More recent file"},
        {existing::newer, W1, true, nullptr},
        {existing::newer, W2, false, "More recent file"},
        {existing::newer, W3, true, nullptr},
        {existing::newer_hidden, 0, false, "Hidden or system file"},
        {existing::newer_hidden, W0, false, "Hidden or system file"},
        {existing::newer_hidden, W1, true, nullptr},
        {existing::newer_hidden, W2, true, nullptr},
        {existing::newer_hidden, W3, true, nullptr},
        {existing::older, 1, false, nullptr},  // /Q alone, answered n
    };
    int index = 0;
    for (const overwrite_case& c : cases) {
        // The screen, the results and the restore start afresh for each row, so the checks on the
        // first disk note and the exit code see this row alone.
        screen = screen_record{};
        options.overwrite_mode = c.mode;
        results = run_results{};
        start();
        // A new name for each row keeps files of earlier rows out of the way. The index is raised
        // here, so failure messages count the rows from 1.
        const std::string rel = "F" + std::to_string(index++) + ".TXT";
        const std::string name = "Q:\\" + rel;
        if (c.state != existing::none) {
            const bool newer = c.state == existing::newer || c.state == existing::newer_hidden;
            const std::time_t t = c.state == existing::same ? host_time(2020, 5, 17, 10, 20, 30)
                                  : newer                  ? host_time(2022, 1, 1, 0, 0, 0)
                                                           : host_time(2019, 1, 1, 0, 0, 0);
            write_host(rel, "old", t);
            // Hiding comes after writing, since the file must exist for its attributes to be read.
            if (c.state == existing::older_hidden || c.state == existing::newer_hidden) make_hidden(name);
        }
        // Mode 1 is the one that asks in this table, so its answer must be waiting before the
        // restore starts.
        if (c.mode == 1) screen.answers.push_back('n');
        restore_file(name, bytes{'n', 'e', 'w'});
        EXPECT_EQ(read_host(rel), c.replaced ? "new" : "old") << index;
        EXPECT_EQ(last_note(), c.replaced ? "Restored OK" : "File exists") << index;
        EXPECT_EQ(results.exit_code, c.replaced ? 0 : 2) << index;
        // An empty first note counts as no note, just like an empty list.
        const bool noted = !screen.disk_notes.empty() && !screen.disk_notes[0].empty();
        EXPECT_EQ(noted, c.disk_note != nullptr) << index;
        if (c.disk_note != nullptr && noted) {
            EXPECT_EQ(screen.disk_notes[0], c.disk_note) << index;
        }
        if (!c.replaced) {
            EXPECT_EQ(screen.log.back(), name + " File exists::110") << index;
        }
        // The same restore object is started again for the next row, so it is finished here.
        finish_file_restore(restore);
    }
}

TEST_F(restore_fixture, QueryModeOverwritesOnYes) {
    options.overwrite_mode = OVERWRITE_QUERY;
    start();
    write_host("A.TXT", "old", host_time(2019, 1, 1, 0, 0, 0));
    screen.answers.push_back('y');
    restore_file("Q:\\A.TXT", bytes{'n', 'e', 'w'});
    EXPECT_EQ(screen.prompts, std::vector<std::string>{"File exists - overwrite (y/n)"});
    EXPECT_EQ(read_host("A.TXT"), "new");
    EXPECT_EQ(last_note(), "Restored OK");
}

TEST_F(restore_fixture, InteractiveRefusedFileIsNotAskedButQueryStillIs) {
    options.interactive = true;
    options.overwrite_mode = OVERWRITE_QUERY;
    start();
    write_host("A.TXT", "old", host_time(2019, 1, 1, 0, 0, 0));
    screen.answers.push_back('n');
    restore_file("Q:\\A.TXT", bytes{'n', 'e', 'w'});
    // One answer was queued and one question is expected: for a file that already exists, the
    // overwrite question is asked without the general one before it.
    EXPECT_EQ(screen.prompts, std::vector<std::string>{"File exists - overwrite (y/n)"});
    EXPECT_EQ(last_note(), "File exists");
}

TEST_F(restore_fixture, InteractiveAnswers) {
    options.interactive = true;
    start();
    // The answers are used in order: n drops A.TXT in begin_file, y lets B.TXT through.
    screen.answers = {'n', 'y'};
    EXPECT_EQ(restore_file("Q:\\A.TXT", bytes{'a'}), 1);
    EXPECT_EQ(last_note(), "Skipped");
    EXPECT_FALSE(fs::exists(root / "A.TXT"));
    restore_file("Q:\\B.TXT", bytes{'b'});
    EXPECT_EQ(read_host("B.TXT"), "b");
    EXPECT_EQ(screen.prompts[0], "Restore this file (y, n or v to verify only)");
}

// A file entry meets a directory of its name, then a directory entry meets a file. Neither may
// replace the other; both are logged as not created, with different error numbers.
TEST_F(restore_fixture, KindConflictsAreNotCreated) {
    start();
    fs::create_directories(root / "ADIR");
    write_host("AFILE", "x", host_time(2019, 1, 1, 0, 0, 0));
    restore_file("Q:\\ADIR", bytes{'a'});
    EXPECT_EQ(screen.log.back(), "Q:\\ADIR Not created::2");
    const bytes dir = make_record(REC_DIR, entry_payload({"Q:\\AFILE"}, {}), true);
    std::uint32_t ea_remaining = 0;
    EXPECT_EQ(begin_file(restore, dir.data(), ea_remaining), 1);
    EXPECT_EQ(screen.log.back(), "Q:\\AFILE Not created::3");
    EXPECT_EQ(results.exit_code, 2);
}

TEST_F(restore_fixture, DirectoryEntriesAreMadeAndPassedOverWithCurrentDirectory) {
    start();
    const bytes dir = make_record(REC_DIR, entry_payload({"Q:\\NEW\\DIR"}, {}), true);
    std::uint32_t ea_remaining = 0;
    // Both levels, NEW and DIR, are missing, so one entry has to create the two. A directory has
    // no data, hence the CRC of 0 at its close.
    EXPECT_EQ(begin_file(restore, dir.data(), ea_remaining), 0);
    end_file(restore, 0);
    EXPECT_TRUE(fs::is_directory(root / "NEW/DIR"));
    EXPECT_EQ(last_note(), "Restored OK");

    restore_options current;
    current.to_current_directory = true;
    finish_options(current);
    // A second restore with its own options, sharing the fixture's results, buffer and screen. The
    // name lines are cleared so that anything it shows would stand out.
    file_restore other;
    start_file_restore(other, current, recording_ui(), results, io_buffer.data());
    screen.name_lines.clear();
    EXPECT_EQ(begin_file(other, dir.data(), ea_remaining), 1);
    EXPECT_TRUE(screen.name_lines.empty());  // neither shown nor counted
    EXPECT_EQ(other.file_count, 0u);
}

TEST_F(restore_fixture, UnsafeNamesAreRefusedAsInvalidPathInEveryMode) {
    struct mode {
        bool all, current, verify;
    };
    const mode modes[] = {{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};
    // The names try a parent step with backslashes, the same with forward slashes, a drive inside
    // the path and a control character. The \x01 escape ends at the dot, which is not a hex digit.
    const char* names[] = {"Q:\\..\\ESCAPED.TXT", "Q:\\X/../../ESCAPED.TXT", "Q:\\D\\Q:ESCAPED.TXT",
                           "Q:\\CTL\x01.TXT"};
    const fs::path cwd = fs::current_path();
    fs::create_directories(root / "cwd");
    // The two cutting modes create files relative to the current directory. With that directory
    // inside root, a name that climbed one level out would land in root, where the count below
    // would find it.
    fs::current_path(root / "cwd");
    for (const mode& m : modes) {
        file_restore one;
        options.to_subdirectories = m.all;
        options.to_current_directory = m.current;
        options.verify_only = m.verify;
        start_file_restore(one, options, recording_ui(), results, io_buffer.data());
        for (const char* name : names) {
            // Cleared for each name, so that every refusal has to set the exit code itself.
            results.exit_code = 0;
            std::uint32_t ea_remaining = 0;
            // The record is a temporary that lives until the end of this statement, so begin_file
            // can read it but nothing later may.
            EXPECT_EQ(begin_file(one, file_record(name, bytes{'x'}).data(), ea_remaining), 1) << name;
            end_file(one, 0);
            EXPECT_EQ(last_note(), "Invalid path") << name;
            EXPECT_EQ(results.exit_code, 2) << name;
            EXPECT_NE(screen.log.back().find("Invalid path"), std::string::npos) << name;
            EXPECT_EQ(screen.log.back().find('\x01'), std::string::npos) << name;  // shown as "?"
        }
        finish_file_restore(one);
    }
    // The old working directory is put back before the checks, so that later tests do not run
    // inside the temporary one.
    fs::current_path(cwd);
    // Nothing was written anywhere: only the empty working directory.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root), fs::recursive_directory_iterator()), 1);
    EXPECT_EQ(screen.log[1], "Q:\\X/../../ESCAPED.TXT Invalid path");
    // Each mode logs four names, so entry 5 is the second name of the second mode, shown with its
    // root cut off.
    EXPECT_EQ(screen.log[5], "(Q:\\) X/../../ESCAPED.TXT Invalid path");
}

TEST_F(restore_fixture, EmptyAndDotComponentsRestoreToThePlainName) {
    restore_options only_x;
    add_path(only_x.selection, "Q:\\SRC\\X.C", 0);
    only_x.pattern_given = true;
    start_file_restore(restore, only_x, recording_ui(), results, io_buffer.data());
    restore_file("Q:\\SRC\\\\X.C", bytes{'1'});
    // The doubled separator and the dot reduce to the same plain name before selection, display
    // and opening. The second entry proves it: it is selected, then refused because the first one
    // created that file.
    EXPECT_EQ(last_note(), "Restored OK");
    EXPECT_EQ(read_host("SRC/X.C"), "1");
    restore_file("Q:/SRC/./X.C", bytes{'2'});  // selected too; refused as it exists
    EXPECT_EQ(last_note(), "File exists");
    EXPECT_EQ(screen.name_lines.back(), "Q:\\SRC\\X.C");
}

// Begins an entry whose header record carries all of data (its stored size
// is data's size plus `missing`), and so leaves it open.
int begin_entry(file_restore& restore, const std::string& name, const bytes& data, std::uint32_t missing,
                std::uint16_t prev_crc) {
    // The EA part comes before the data, as in every entry. prev_crc is the CRC of the entry
    // before this one, which lets a file still open be checked and closed when this header
    // arrives.
    bytes part = empty_ea_part();
    part.insert(part.end(), data.begin(), data.end());
    const bytes record = make_record(
        REC_STORED, entry_payload({name, static_cast<std::uint32_t>(data.size()) + missing, prev_crc}, part), true);
    std::uint32_t ea_remaining = 0;
    return begin_file(restore, record.data(), ea_remaining);
}

TEST_F(restore_fixture, DataLostWhileAFileIsOpen) {
    struct lost_case {
        const char* what;
        bool verify;
        bool whole;       // the data given up came after the file's end
        bool end_of_set;  // the set ends (without its end record) instead of a next entry
        const char* note;
    };
    const lost_case cases[] = {
        {"cut, next entry", false, false, false, "Incomplete file"},
        {"whole, next entry", false, true, false, "Restored OK"},
        {"cut, end of set", false, false, true, "Incomplete file"},
        {"cut, verify", true, false, false, "Incomplete file"},
    };
    const bytes data = {'p', 'a', 'r', 't'};
    for (const lost_case& c : cases) {
        // The rows share the same two names, so files left by the row before are removed first.
        fs::remove_all(root / "A.BIN");
        fs::remove_all(root / "B.TXT");
        if (c.verify) write_host("A.BIN", "part and the rest", host_time(2020, 5, 17, 10, 20, 30));
        run_results lost_results;
        restore_options mode;
        mode.verify_only = c.verify;
        finish_options(mode);
        file_restore one;
        start_file_restore(one, mode, recording_ui(), lost_results, io_buffer.data());
        screen.log.clear();
        // The 13 missing bytes bring the stored size to 17, the length of "part and the rest", so
        // in verify mode the file on disk agrees in size and the lost data is what makes it
        // incomplete.
        ASSERT_EQ(begin_entry(one, "Q:\\A.BIN", data, c.whole ? 0 : 13, 0), 0) << c.what;
        note_data_lost(one);
        if (c.end_of_set) {
            // false says that the set ended without its end record. The open file is closed here,
            // as no next header will do it.
            finish_set(one, false);
        } else {
            // For a whole file the next header carries its true CRC. For a cut one the value does
            // not fit the four bytes received, yet it must be reported as incomplete and not
            // counted as a CRC error.
            const std::uint16_t crc_of_a = c.whole ? crc_of(data) : 0x1234;
            begin_entry(one, "Q:\\B.TXT", {}, 0, crc_of_a);
            end_file(one, 0);
        }
        const std::string where = c.end_of_set ? "at the end of the set" : "before Q:\\B.TXT";
        std::vector<std::string> log;
        if (std::string(c.note) != "Restored OK") log.push_back(std::string("Q:\\A.BIN ") + c.note);
        log.push_back("Entries may be lost " + where);
        // B.TXT can log lines of its own, for instance as not found in verify mode; they are
        // dropped so that the comparison is about A.BIN.
        std::erase_if(screen.log, [](const std::string& line) { return line.rfind("Q:\\B.TXT", 0) == 0; });
        EXPECT_EQ(screen.log, log) << c.what;
        // Even when A.BIN came through whole the code is 2, because other entries may have been
        // lost.
        EXPECT_EQ(lost_results.exit_code, 2) << c.what;
        EXPECT_EQ(lost_results.crc_errors, 0u) << c.what;
        // A cut file is removed when restoring. Verify mode must leave the file on disk alone,
        // whatever the outcome.
        EXPECT_EQ(fs::exists(root / "A.BIN"), c.whole || c.verify) << c.what;  // a cut file is not kept
        if (c.verify) {
            EXPECT_EQ(read_host("A.BIN"), "part and the rest");
        }
        finish_file_restore(one);
    }
}

TEST_F(restore_fixture, DataLostInsideTheEaPartCutsTheEntry) {
    start();
    // An empty file whose EA part (100 bytes) goes on in later records: its
    // data CRC agrees (no data), but its attributes never arrive.
    bytes part = {100, 0, 0, 0};
    // The first four bytes hold the length, low byte first, and count themselves: 100 less the 50
    // carried here leaves the 50 expected in ea_remaining.
    part.resize(50, 0);
    const bytes record = make_record(REC_STORED, entry_payload({"Q:\\EAS.DAT"}, part), true);
    std::uint32_t ea_remaining = 0;
    ASSERT_EQ(begin_file(restore, record.data(), ea_remaining), 0);
    EXPECT_EQ(ea_remaining, 50u);
    note_data_lost(restore);
    // Starting the next entry is what closes EAS.DAT. Its CRC of 0 fits a file without data, so
    // the unfinished EA part has to be what marks it incomplete.
    begin_entry(restore, "Q:\\NEXT.TXT", {}, 0, 0);
    EXPECT_EQ(screen.log.front(), "Q:\\EAS.DAT Incomplete file");
    EXPECT_FALSE(fs::exists(root / "EAS.DAT"));
}

TEST_F(restore_fixture, SetEndingWithItsEndRecordAfterWholeEntriesIsClean) {
    start();
    begin_entry(restore, "Q:\\A.BIN", bytes{'a'}, 0, 0);
    end_file(restore, crc_of(bytes{'a'}));
    // The file is already closed and the end record was seen, so finish_set has nothing to report
    // and the log stays empty.
    finish_set(restore, true);
    EXPECT_EQ(results.exit_code, 0);
    EXPECT_TRUE(screen.log.empty());
    EXPECT_EQ(read_host("A.BIN"), "a");
}

TEST_F(restore_fixture, VerifyModeResults) {
    options.verify_only = true;
    start();
    // The disk times are from 2019 while the entries say 2020, and SAME.TXT still verifies: the
    // time takes no part in the comparison.
    write_host("SAME.TXT", "abc", host_time(2019, 1, 1, 0, 0, 0));
    write_host("DIFF.TXT", "abd", host_time(2019, 1, 1, 0, 0, 0));
    write_host("LONGER.TXT", "abcd", host_time(2019, 1, 1, 0, 0, 0));
    write_host("SHORTER.TXT", "ab", host_time(2019, 1, 1, 0, 0, 0));
    const bytes abc{'a', 'b', 'c'};
    const std::pair<const char*, const char*> cases[] = {
        {"Q:\\SAME.TXT", "Verified OK"},   {"Q:\\DIFF.TXT", "Verify error"},
        {"Q:\\LONGER.TXT", "Verify error"}, {"Q:\\SHORTER.TXT", "Verify error"},
        {"Q:\\MISSING.TXT", "Not found"},
    };
    for (const auto& [name, note] : cases) {
        restore_file(name, abc);
        EXPECT_EQ(last_note(), note) << name;
    }
    // The four are the changed, the longer, the shorter and the missing file; a missing one counts
    // as a verify error too.
    EXPECT_EQ(results.verify_errors, 4u);
    EXPECT_EQ(results.exit_code, 2);
    EXPECT_EQ(read_host("DIFF.TXT"), "abd");  // verify never writes
    EXPECT_EQ(screen.log.back(), "Q:\\MISSING.TXT Not found::2");
}

TEST_F(restore_fixture, LargeFileGoesThroughTheWriteBuffer) {
    start();
    // Three full buffers and a remainder, so the data crosses the buffer's end several times and
    // the last part has to be written out at the close.
    bytes data(3 * FILE_BUFFER_SIZE + 1234);
    // i * 31 alone repeats every 256 bytes. Adding i >> 9 changes the pattern every 512, so a
    // block written twice or in the wrong place is likely to show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    // The header gives a size of 100, the part it carries. The data that follows is still
    // accepted, so the stored size is no upper limit.
    const bytes header = file_record("Q:\\BIG.BIN", bytes(data.begin(), data.begin() + 100));
    std::uint32_t ea_remaining = 0;
    ASSERT_EQ(begin_file(restore, header.data(), ea_remaining), 0);
    for (std::size_t at = 100; at < data.size(); at += MAX_PAYLOAD) {
        const std::size_t n = std::min<std::size_t>(MAX_PAYLOAD, data.size() - at);
        ASSERT_EQ(write_file_data(restore, data.data() + at, static_cast<std::uint32_t>(n)), 0);
    }
    // The CRC covers all the data, including the 100 bytes that came in the header record.
    end_file(restore, crc_of(data));
    EXPECT_EQ(last_note(), "Restored OK");
    const std::string back = read_host("BIG.BIN");
    // The sizes are compared first, so memcmp does not read past the end of a file that came out
    // short.
    EXPECT_TRUE(back.size() == data.size() && std::memcmp(back.data(), data.data(), data.size()) == 0);
}

TEST_F(restore_fixture, FileShorterThanItsStoredSizeIsCutToItsData) {
    start();
    // The stored size says 100 bytes; only 3 come (the file shrank while it
    // was backed up): the restored file holds exactly those.
    const bytes record = make_record(
        REC_STORED, entry_payload({"Q:\\S.TXT", 100, 0, STORED_DATE, STORED_TIME}, bytes{4, 0, 0, 0, 'a', 'b', 'c'}),
        true);
    std::uint32_t ea_remaining = 0;
    ASSERT_EQ(begin_file(restore, record.data(), ea_remaining), 0);
    // The CRC fits the bytes that came and no loss was noted, so the file is kept, without being
    // filled up to 100. After note_data_lost the same shortage would make it incomplete.
    end_file(restore, crc_of(bytes{'a', 'b', 'c'}));
    EXPECT_EQ(read_host("S.TXT"), "abc");
}

TEST_F(restore_fixture, ExtendedAttributesAreSetAndVerified) {
    start();
    // One attribute "USER.NOTE" = "hi", flags 0.
    const bytes part = ea_part({{"USER.NOTE", {'h', 'i'}}});

    // The attribute part goes in front and the single data byte behind it; the header's size of 1
    // counts just that byte.
    bytes content = part;
    content.push_back('z');
    const bytes record = make_record(REC_STORED, entry_payload({"Q:\\EA.TXT", 1, 0, STORED_DATE, STORED_TIME}, content), true);
    std::uint32_t ea_remaining = 0;
    ASSERT_EQ(begin_file(restore, record.data(), ea_remaining), 0);
    end_file(restore, crc_of(bytes{'z'}));
    EXPECT_EQ(last_note(), "Restored OK");
    EXPECT_EQ(read_host("EA.TXT"), "z");
    EXPECT_EQ(results.exit_code, 0);
    char value[16] = {};
    // The attribute is stored under its name with "user." in front. The length 2 shows that the
    // bare value is stored, and the zeroed buffer ends the string.
    EXPECT_EQ(getxattr((root / "EA.TXT").c_str(), "user.USER.NOTE", value, sizeof value), 2);
    EXPECT_STREQ(value, "hi");

    // Verify against the file just restored: equal; then against a changed value.
    restore_options verify;
    verify.verify_only = true;
    finish_options(verify);
    file_restore checker;
    start_file_restore(checker, verify, recording_ui(), results, io_buffer.data());
    // The record that made the file now serves to check it, so data and attribute must both agree.
    ASSERT_EQ(begin_file(checker, record.data(), ea_remaining), 0);
    end_file(checker, crc_of(bytes{'z'}));
    EXPECT_EQ(last_note(), "Verified OK");
    // The new value has the same length, so it takes a comparison of the bytes to notice it. The
    // file's data is untouched.
    setxattr((root / "EA.TXT").c_str(), "user.USER.NOTE", "ho", 2, 0);
    ASSERT_EQ(begin_file(checker, record.data(), ea_remaining), 0);
    end_file(checker, crc_of(bytes{'z'}));
    EXPECT_EQ(screen.log.back(), "Q:\\EA.TXT EA verify err");
    EXPECT_EQ(results.verify_errors, 1u);
    // A difference in data gives 2, as in the verify test above; a difference in attributes alone
    // gives 1.
    EXPECT_EQ(results.exit_code, 1);  // only an attribute differed
    finish_file_restore(checker);
}

}  // namespace
