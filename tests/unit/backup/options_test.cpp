/*
 * Feeds argument lists to the command-line parser and checks the status it returns and the options
 * it leaves behind. parse() turns a list into a writable argv, hooks in two test actions and calls
 * the parser; an argument such as "@opts" comes back through read_test_command_file, which hands
 * the stored text to parse_command_source in small portions. Two tables run one row after another,
 * the first for accepted and refused lines, the second for effects on the options. The command
 * file tests must store their text in command_files() before they parse, since a name not found
 * there is an error.
 */
#include "backup/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace backup;

namespace {

// ---------------------------------------------------------------- fixture

int monochrome_calls = 0;
// The action takes no context, so its count has to live in a global that outlasts a single test.
void count_monochrome() { ++monochrome_calls; }

// Command files of the tests, by name.
std::map<std::string, std::string>& command_files() {
    // Built on first use and kept for the whole process, so texts pile up from test to test. Each
    // test stores under a name of its own, and "missing" must stay unused for the status table to
    // get its error.
    static std::map<std::string, std::string> files;
    return files;
}

// A read position over a text it does not own: the string must outlive the reader and stay
// unchanged while it is read.
struct memory_reader {
    const std::string* text;
    std::size_t pos;
    std::size_t chunk;  // bytes handed out per read, to cross block edges
};

// Hands out the smallest of what is left, what the buffer holds and the chunk. At the end of the
// text it still returns true with *got at 0, so the end is told by the count and not by a failure.
bool read_memory(void* context, void* buffer, std::size_t size, std::size_t* got) {
    auto* reader = static_cast<memory_reader*>(context);
    std::size_t n = reader->text->size() - reader->pos;
    if (n > size) n = size;
    if (n > reader->chunk) n = reader->chunk;
    std::memcpy(buffer, reader->text->data() + reader->pos, n);
    reader->pos += n;
    *got = n;
    return true;
}

// Stands in for opening a file. The lookup heeds case, so "@opts" finds "opts" only if the parser
// passes the name on without folding it to capitals as it does paths.
parse_status read_test_command_file(backup_options& options, const char* name,
                                    const option_actions& actions) {
    const auto found = command_files().find(name);
    if (found == command_files().end()) return parse_status::command_file_error;
    // Five bytes a read puts line ends and piece edges in the middle of reads: 257 is 51 reads and
    // 2 bytes more. The reader and the source are locals, good only until parse_command_source
    // returns.
    memory_reader reader{&found->second, 0, 5};
    command_source source;
    source.read = read_memory;
    source.context = &reader;
    return parse_command_source(options, source, actions);
}

// Tests make a new one for each command line, so that no row starts from switches an earlier row
// has set.
struct parsed {
    parse_status status;
    backup_options options;
};

// Runs the whole command line "ZARNSAV args...".
void parse(const std::vector<std::string>& args, parsed& out) {
    // Owns the argument bytes for the length of the call only. The checks look at the options
    // after it is gone, so patterns and words must have been copied by then.
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    storage.emplace_back(std::vector<char>{'Z', 'A', 'R', 'N', 'S', 'A', 'V', '\0'});
    // The vectors carry no terminator of their own, so a zero byte is added to make each argument
    // a C string.
    for (const auto& a : args) storage.emplace_back(a.begin(), a.end()), storage.back().push_back('\0');
    // Pointers are taken in a second pass, once each string has its zero byte; adding that byte
    // can move the characters and would leave an earlier pointer dangling.
    for (auto& s : storage) argv.push_back(s.data());
    option_actions actions;
    actions.set_monochrome = count_monochrome;
    actions.read_command_file = read_test_command_file;
    out.status = parse_command_line(out.options, static_cast<int>(argv.size()), argv.data(), actions);
}

// Copies the linked list into a vector in list order, so that a test can check the count first and
// then compare by index.
std::vector<std::pair<std::string, std::uint32_t>> entries(const path_list& list) {
    std::vector<std::pair<std::string, std::uint32_t>> result;
    for (const path_entry* e = list.head.get(); e != nullptr; e = e->next.get())
        result.emplace_back(e->pattern, e->flags);
    return result;
}

// What a path gets when no switch comes before it. The row with "-E-J" and "+I" clears both flags
// and is left with PATH_INCREMENTAL alone.
constexpr std::uint32_t DEFAULT_FLAGS = PATH_EMPTY | PATH_EAS;

// ---------------------------------------------------------------- statuses

struct status_case {
    std::vector<std::string> args;
    parse_status status;
};

// Settings of the whole run, such as /B, /A or /F, are refused once a path to back up has been
// taken, while /S, /H or /X may still change between paths. A line with no such path is refused as
// well.
TEST(BackupOptions, UsageAndAcceptanceTable) {
    const parse_status OK = parse_status::ok, USAGE = parse_status::usage;
    // Limits are tried on both sides: /B takes 8 to 500, so 7 and 501 fail, and a path of
    // PATH_ARGUMENT_MAX characters passes where one more is too long. One /V is accepted and a
    // second is not, whether in the same argument or the next.
    const status_case cases[] = {
        {{}, USAGE},                                 // nothing to back up
        {{"/S", "/H", "B:"}, USAGE},                 // options and a drive only
        {{"/X", "*.BAK"}, USAGE},                    // exclusions only
        {{"/Q", "C:\\X"}, OK},
        {{"/!", "C:\\X"}, USAGE},                    // not an option letter
        {{"/S1", "C:\\X"}, USAGE},
        {{"/\x81", "C:\\X"}, USAGE},
        {{"/B7", "C:\\X"}, USAGE},
        {{"/B8", "C:\\X"}, OK},
        {{"/B9", "C:\\X"}, OK},
        {{"/B500", "C:\\X"}, OK},
        {{"/B501", "C:\\X"}, USAGE},
        {{"/B", "C:\\X"}, USAGE},                    // no digits reads as 0
        {{"/B99999999999999999999", "C:\\X"}, USAGE},
        {{"/V", "/V", "C:\\X"}, USAGE},
        {{"/V/V", "C:\\X"}, USAGE},
        {{"/V", "C:\\X"}, OK},
        {{"C:\\X", "/B50"}, USAGE},                  // after a path
        {{"/X", "C:\\TMP", "/B50", "/-X", "C:\\X"}, OK},  // an excluded path does not count
        {{"C:\\X", "/K"}, OK},                       // K is never rejected
        {{"C:\\X", "/A"}, USAGE},
        {{"C:\\X", "/C"}, USAGE},
        {{"C:\\X", "/D"}, USAGE},
        {{"C:\\X", "/Fname"}, USAGE},
        {{"C:\\X", "/G"}, USAGE},
        {{"C:\\X", "/L"}, USAGE},
        {{"C:\\X", "/M"}, USAGE},
        {{"C:\\X", "/N"}, USAGE},
        {{"C:\\X", "/P"}, USAGE},
        {{"C:\\X", "/R"}, USAGE},
        {{"C:\\X", "/Ypass"}, USAGE},
        {{"C:\\X", "/S", "/E", "/H", "/I", "/J", "/Q", "/T", "/U", "/X", "/Z", "/Oword", "/Wfmt"}, OK},
        {{"/F", "C:\\X"}, USAGE},                    // empty values
        {{"/F   ", "C:\\X"}, USAGE},
        {{"/Y", "C:\\X"}, USAGE},
        {{"/O", "C:\\X"}, USAGE},
        {{"/O\"\"", "C:\\X"}, USAGE},                // empty after unquoting
        {{"/W", "C:\\X"}, OK},                       // an empty format program means none
        {{"/F", "/A", "/R", "/Fx", "C:\\X"}, USAGE}, // (the empty /F)
        {{"/Fx", "/A", "/R", "C:\\X"}, OK},          // F, A and R together are fine
        {{"/S ; /! ignored", "C:\\X"}, OK},          // ";" ends the argument
        {{"; comment", "C:\\X"}, OK},
        {{"/S C:\\A", "C:\\X"}, USAGE},            // an option group, and ":" is no option
        {{"", "C:\\X"}, OK},
        {{"@", "C:\\X"}, USAGE},                     // empty command file name
        {{"@missing", "C:\\X"}, parse_status::command_file_error},
        {{"C:\\X", std::string(PATH_ARGUMENT_MAX, 'a')}, OK},
        {{"C:\\X", std::string(PATH_ARGUMENT_MAX + 1, 'a')}, parse_status::path_too_long},
        {{"/X", std::string(5000, '*'), "C:\\X"}, parse_status::path_too_long},
        {{"/" + std::string(100000, 'S'), "C:\\X"}, OK},
    };
    for (const auto& c : cases) {
        parsed p;
        parse(c.args, p);
        std::string shown;
        // Cut to 40 characters because one row has an argument of 100001 and would swamp the
        // failure message.
        for (const auto& a : c.args) shown += "[" + a.substr(0, 40) + "]";
        EXPECT_EQ(static_cast<int>(p.status), static_cast<int>(c.status)) << shown;
    }
}

// ---------------------------------------------------------------- effects

TEST(BackupOptions, DefaultsWithOnePath) {
    parsed p;
    parse({"C:\\X"}, p);
    ASSERT_EQ(p.status, parse_status::ok);
    const backup_options& o = p.options;
    EXPECT_EQ(o.drive_letter, 'A');
    EXPECT_EQ(o.path_flags, DEFAULT_FLAGS);
    EXPECT_EQ(o.data_mode, MODE_COMPRESS);
    EXPECT_EQ(o.buffer_count, 120);
    EXPECT_STREQ(o.archive_base, "ZARNPACK");
    EXPECT_STREQ(o.prompt_word, "disk");
    EXPECT_STREQ(o.format_program, "");
    EXPECT_EQ(o.password[0], 0);
    EXPECT_TRUE(o.make_catalog && o.show_statistics && o.mark_archived && o.include_in_use);
    EXPECT_FALSE(o.append || o.no_set_check || o.delete_first || o.go || o.kill_all || o.raw_choice != medium::raw_choice::never ||
                 o.verify || o.exclude_mode || o.monochrome);
    EXPECT_EQ(o.step_mode, 0);
    // The first path also closes the choice of drive, though none was named: A stays, and a later
    // "B:" counts as a path.
    EXPECT_TRUE(o.path_given && o.drive_taken);
    const auto e = entries(o.include_list);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].first, "C:\\X");
    EXPECT_EQ(e[0].second, DEFAULT_FLAGS);
    EXPECT_EQ(o.exclude_list.head, nullptr);
}

struct effect_case {
    std::vector<std::string> args;
    std::function<void(const backup_options&)> check;
};

// Checks get the options only after a parse that succeeded. Where a row's lambda asserts, a
// failure leaves that lambda alone and the next rows still run.
TEST(BackupOptions, EffectsTable) {
    const effect_case cases[] = {
        {{"/B8", "C:\\X"}, [](const backup_options& o) { EXPECT_EQ(o.buffer_count, 8); }},
        {{"/B200S", "C:\\X"},
         [](const backup_options& o) {
             // The digits end at S, which is then read as the next option of the same group.
             EXPECT_EQ(o.buffer_count, 200);
             EXPECT_EQ(entries(o.include_list)[0].second, DEFAULT_FLAGS | PATH_SUBDIRS);
         }},
        {{"-A", "C:\\X"}, [](const backup_options& o) { EXPECT_TRUE(o.append); }},
        {{"+a", "C:\\X"}, [](const backup_options& o) { EXPECT_TRUE(o.append); }},
        {{"/S-H", "C:\\X"},
         [](const backup_options& o) {
             // The minus changes the sign in mid-group: S before it is set, H after it is not.
             EXPECT_EQ(o.path_flags, (DEFAULT_FLAGS | PATH_SUBDIRS) & ~PATH_HIDDEN);
         }},
        {{"/H", "-SH", "C:\\X"},
         [](const backup_options& o) { EXPECT_EQ(o.path_flags & (PATH_SUBDIRS | PATH_HIDDEN), 0u); }},
        {{"-E-J", "+I", "C:\\X"},
         [](const backup_options& o) { EXPECT_EQ(o.path_flags, PATH_INCREMENTAL); }},
        {{"/S", "C:\\A", "-S", "C:\\B", "/S"},
         [](const backup_options& o) {
             // An entry keeps the flags in force when it was taken, so the later -S does not reach
             // back to C:\A.
             const auto e = entries(o.include_list);
             ASSERT_EQ(e.size(), 2u);
             EXPECT_EQ(e[0], std::make_pair(std::string("C:\\A"), DEFAULT_FLAGS | PATH_SUBDIRS));
             EXPECT_EQ(e[1], std::make_pair(std::string("C:\\B"), DEFAULT_FLAGS));
             EXPECT_EQ(o.path_flags, DEFAULT_FLAGS | PATH_SUBDIRS);  // after the last path: no effect on any
         }},
        {{"C:\\O/S"},
         [](const backup_options& o) {
             // A slash opens options only at the start of an argument; inside a path it is an
             // ordinary character.
             const auto e = entries(o.include_list);
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].first, "C:\\O/S");
         }},
        {{"C:\\x-y +z"},
         [](const backup_options& o) { EXPECT_EQ(o.include_list.head->pattern, "C:\\X-Y +Z"); }},
        {{"b:", "C:\\X"},
         [](const backup_options& o) {
             EXPECT_EQ(o.drive_letter, 'B');
             EXPECT_EQ(entries(o.include_list).size(), 1u);
         }},
        {{"C:\\X", "B:"},
         [](const backup_options& o) {
             // The path came first, so "B:" is no longer a drive choice and joins the list as the
             // second entry.
             EXPECT_EQ(o.drive_letter, 'A');
             const auto e = entries(o.include_list);
             ASSERT_EQ(e.size(), 2u);
             EXPECT_EQ(e[1].first, "B:");
         }},
        {{"B:", "D:", "C:\\X"},
         [](const backup_options& o) {
             // Only the first drive is taken as the target; "D:" after it is a path.
             EXPECT_EQ(o.drive_letter, 'B');
             EXPECT_EQ(o.include_list.head->pattern, "D:");
         }},
        {{"1:", "C:\\X"},  // not a drive letter: a path
         [](const backup_options& o) {
             EXPECT_EQ(o.drive_letter, 'A');
             EXPECT_EQ(o.include_list.head->pattern, "1:");
         }},
        {{"\x8e:", "C:\\X"},  // a letter outside A-Z is no drive either
         [](const backup_options& o) { EXPECT_EQ(o.drive_letter, 'A'); }},
        {{"BB:", "C:\\X"}, [](const backup_options& o) { EXPECT_EQ(o.drive_letter, 'A'); }},
        {{"/Fab", "C:\\X"}, [](const backup_options& o) { EXPECT_STREQ(o.archive_base, "ab______"); }},
        {{"/Fabcdefghij", "C:\\X"},
         [](const backup_options& o) { EXPECT_STREQ(o.archive_base, "abcdefgh"); }},
        {{"/F  Xy Z", "C:\\X"}, [](const backup_options& o) { EXPECT_STREQ(o.archive_base, "Xy Z____"); }},
        {{"/SFab", "C:\\X"},  // F takes the rest of the argument
         [](const backup_options& o) {
             // The name is filled up with underscores to eight characters, so "ab" gets six of
             // them; a longer one is cut at eight.
             EXPECT_STREQ(o.archive_base, "ab______");
             EXPECT_NE(o.path_flags & PATH_SUBDIRS, 0u);
         }},
        {{"/O\"floppy disk\"", "C:\\X"},
         [](const backup_options& o) { EXPECT_STREQ(o.prompt_word, "floppy disk"); }},
        {{"/O" + std::string(80, 'w'), "C:\\X"},
         [](const backup_options& o) { EXPECT_EQ(std::string(o.prompt_word), std::string(49, 'w')); }},
        {{"/W" + std::string(300, 'f'), "C:\\X"},
         [](const backup_options& o) { EXPECT_EQ(std::string(o.format_program), std::string(260, 'f')); }},
        {{"/Wmyfmt /x", "C:\\X"},
         [](const backup_options& o) {
             // W takes the rest of the argument, blank and slash included, so the "/x" in it does
             // not switch exclusion on.
             EXPECT_STREQ(o.format_program, "myfmt /x");
             EXPECT_FALSE(o.exclude_mode);
         }},
        {{"/Ysecret", "C:\\X"},
         [](const backup_options& o) {
             // The password is put in capitals before it is scrambled, so "secret" must match
             // "SECRET". The whole array is compared, which also holds the bytes after the
             // password to the same values.
             std::uint8_t expected[PASSWORD_MAX + 1] = {};
             password_scramble("SECRET", expected);
             EXPECT_EQ(0, std::memcmp(o.password, expected, sizeof expected));
         }},
        {{"/Yabcdefghijk", "C:\\X"},
         [](const backup_options& o) { EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(o.password)), 8u); }},
        {{"/Q", "C:\\X"}, [](const backup_options& o) { EXPECT_FALSE(o.show_statistics); }},
        {{"/Q", "-Q", "C:\\X"}, [](const backup_options& o) { EXPECT_TRUE(o.show_statistics); }},
        {{"/T", "C:\\X"}, [](const backup_options& o) { EXPECT_FALSE(o.mark_archived); }},
        {{"/T", "-T", "C:\\X"}, [](const backup_options& o) { EXPECT_TRUE(o.mark_archived); }},
        {{"-U", "C:\\X"}, [](const backup_options& o) { EXPECT_FALSE(o.include_in_use); }},
        {{"/N", "C:\\X"}, [](const backup_options& o) { EXPECT_EQ(o.data_mode, MODE_COPY); }},
        {{"-P", "C:\\X"}, [](const backup_options& o) { EXPECT_EQ(o.data_mode, MODE_PACK); }},
        {{"/ZZ", "/z", "C:\\X"}, [](const backup_options& o) { EXPECT_EQ(o.step_mode, 3); }},
        {{"/L/G/C/D/R/A", "C:\\X"},
         [](const backup_options& o) {
             // Slashes between the letters of one argument are accepted and do not end the group.
             // L works in reverse: giving it turns make_catalog off.
             EXPECT_FALSE(o.make_catalog);
             EXPECT_TRUE(o.go && o.no_set_check && o.delete_first && o.raw_choice == medium::raw_choice::only && o.append);
         }},
        {{"/K/V", "C:\\X", "/K"},
         [](const backup_options& o) { EXPECT_TRUE(o.kill_all && o.verify); }},
        {{"/X", "*.bak", "\\tmp\\*", "-X", "C:\\X", "/x", "*.obj"},
         [](const backup_options& o) {
             // /X sends paths to the exclusion list until -X, and /x opens it again: two patterns,
             // then C:\X among the included paths, then a third pattern.
             const auto ex = entries(o.exclude_list);
             ASSERT_EQ(ex.size(), 3u);
             EXPECT_EQ(ex[0].first, "*.BAK");
             EXPECT_EQ(ex[2].first, "*.OBJ");
             EXPECT_EQ(ex[0].second & PATH_EXCLUDE, 0u);  // backup exclusions do not carry it
             EXPECT_EQ(entries(o.include_list).size(), 1u);
         }},
        {{"/ S \t H", "C:\\X"},  // blanks and tabs inside a group are skipped
         [](const backup_options& o) {
             EXPECT_EQ(o.path_flags, DEFAULT_FLAGS | PATH_SUBDIRS | PATH_HIDDEN);
         }},
    };
    for (const auto& c : cases) {
        parsed p;
        parse(c.args, p);
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a.substr(0, 40) + "]";
        // Names the row in any failure raised inside its check, which cannot see the arguments
        // itself.
        SCOPED_TRACE(shown);
        // Must come before the check, since several checks use include_list.head without testing
        // it for null. A failure here ends the test, and the rows after it are not run.
        ASSERT_EQ(p.status, parse_status::ok);
        c.check(p.options);
    }
}

TEST(BackupOptions, MonochromeIsSwitchedAtOnce) {
    // The counter is shared by the process, so whatever earlier tests added has to be cleared
    // first.
    monochrome_calls = 0;
    parsed p;
    parse({"/M", "/m", "C:\\X"}, p);
    EXPECT_EQ(p.status, parse_status::ok);
    // One call for /M and one for /m: the action runs at each occurrence, not once when parsing is
    // over.
    EXPECT_EQ(monochrome_calls, 2);
    EXPECT_TRUE(p.options.monochrome);
}

// ---------------------------------------------------------------- command files

TEST(BackupCommandFile, LinesAreArguments) {
    // The comment and the empty line add nothing, /S /H set flags for what follows, and the path
    // with blanks stays whole, because a line is one argument and is not split.
    command_files()["opts"] = "; comment\r\n/S /H\r\n@other\n\nC:\\with blanks\\x\n-S";
    parsed p;
    parse({"@opts"}, p);
    ASSERT_EQ(p.status, parse_status::ok);
    const auto e = entries(p.options.include_list);
    ASSERT_EQ(e.size(), 2u);
    // Inside a command file "@" opens no further file; the line is taken as a path, put in
    // capitals like the others.
    EXPECT_EQ(e[0], std::make_pair(std::string("@OTHER"), DEFAULT_FLAGS | PATH_SUBDIRS | PATH_HIDDEN));
    EXPECT_EQ(e[1].first, "C:\\WITH BLANKS\\X");
    EXPECT_EQ(p.options.path_flags & PATH_SUBDIRS, 0u);  // the last line without a newline counts
}

TEST(BackupCommandFile, LongLineArrivesInPiecesOf257) {
    // 600 characters: pieces of 257, 257 and 86, each a path of its own.
    std::string line;
    // Capitals come through the folding unchanged, and as 26 does not divide 257 the pieces begin
    // with A, X and U, so a lost or shifted character would show.
    for (int i = 0; i < 600; ++i) line += static_cast<char>('A' + i % 26);
    command_files()["long"] = line + "\r\nC:\\LAST\r\n";
    parsed p;
    parse({"@long"}, p);
    ASSERT_EQ(p.status, parse_status::ok);
    const auto e = entries(p.options.include_list);
    // Three pieces and the line after them: the line end behind the 86-character rest is used up
    // with it and adds no entry.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].first, line.substr(0, 257));
    EXPECT_EQ(e[1].first, line.substr(257, 257));
    EXPECT_EQ(e[2].first, line.substr(514));
    EXPECT_EQ(e[3].first, "C:\\LAST");
}

TEST(BackupCommandFile, LineOfExactly257AndItsNewline) {
    // The newline after 257 characters reads as an empty piece: ignored.
    const std::string line(257, 'Q');
    // The piece is full before its newline is read, so that newline is left for the next piece,
    // which is empty. An entry made of it would raise the count to 3.
    command_files()["exact"] = line + "\n" + "C:\\B\n";
    parsed p;
    parse({"@exact"}, p);
    ASSERT_EQ(p.status, parse_status::ok);
    const auto e = entries(p.options.include_list);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, line);
    EXPECT_EQ(e[1].first, "C:\\B");
}

TEST(BackupCommandFile, LoneCarriageReturnStaysInTheLine) {
    // A carriage return is dropped only in front of a newline. Neither of these has one, not even
    // the last, which ends the file.
    command_files()["cr"] = "C:\\A\rB\r";
    parsed p;
    parse({"@cr"}, p);
    ASSERT_EQ(p.status, parse_status::ok);
    EXPECT_EQ(p.options.include_list.head->pattern, "C:\\A\rB\r");
}

TEST(BackupCommandFile, ErrorsInsideStopTheCommandLine) {
    // The path on the first line counts for the second, so /B50 is refused as it would be on the
    // command line, and the file's status becomes that of the whole parse.
    command_files()["bad"] = "C:\\X\n/B50\n";
    parsed p;
    parse({"@bad"}, p);
    EXPECT_EQ(p.status, parse_status::usage);
}

}  // namespace
