// The restore command line: option letters, values, conflicts, drive and
// patterns, command-file text and the default pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/password.h"
#include "restore/options.h"

namespace {

using namespace restore;

// Parses the arguments in order; returns the first status that is not ok.
parse_result parse_all(restore_options& options, std::vector<std::string> arguments) {
    // The vector is taken by value, so each string is a private, writable, zero-terminated buffer
    // that the parser may change without touching the caller's literals.
    for (std::string& argument : arguments) {
        const parse_result result = parse_argument(options, argument.data(), false);
        // What earlier arguments, or earlier letters of the failing one, already set stays in
        // options; the conflict tests read it after an error.
        if (result.status != parse_status::ok) return result;
    }
    // An empty result has to carry the status ok, since the callers also pass an empty argument
    // list and expect ok.
    return {};
}

// One entry of the selection list, copied out so that a test can index it and compare its flags.
struct pattern_seen {
    std::string pattern;
    std::uint32_t flags;
};

// Walks the list from its head through the owning pointers with get(), so ownership stays in
// options. The result keeps the list order, which is the order the patterns were given in.
std::vector<pattern_seen> patterns_of(const restore_options& options) {
    std::vector<pattern_seen> seen;
    for (const path_entry* e = options.selection.head.get(); e != nullptr; e = e->next.get())
        seen.push_back({e->pattern, e->flags});
    return seen;
}

TEST(RestoreOptions, DefaultsAndTheDefaultPattern) {
    restore_options options;
    ASSERT_EQ(parse_all(options, {}).status, parse_status::ok);
    // Parsing alone adds no pattern; the "*" checked below appears only through this call, which
    // has to come after the last argument.
    finish_options(options);
    EXPECT_EQ(options.drive_letter, 'A');
    EXPECT_STREQ(options.archive_base, "ZARNPACK");
    EXPECT_STREQ(options.prompt_word, "disk");
    EXPECT_EQ(options.password[0], 0);
    EXPECT_TRUE(options.use_eas);
    EXPECT_TRUE(options.show_statistics);
    EXPECT_EQ(options.raw_choice, medium::raw_choice::detect);
    const auto seen = patterns_of(options);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].pattern, "*");
    EXPECT_EQ(seen[0].flags, PATH_SUBDIRS);
}

// One row of the flag table. The pointer to member lets a single loop check a different bool of
// the options in each row.
struct flag_case {
    const char* argument;
    bool restore_options::*field;
    bool expected;
};

TEST(RestoreOptions, FlagLettersInEitherCaseAndAfterAnySign) {
    const flag_case cases[] = {
        {"/A", &restore_options::to_subdirectories, true},
        {"/c", &restore_options::to_current_directory, true},
        {"/G", &restore_options::go, true},
        {"-i", &restore_options::interactive, true},
        {"/J", &restore_options::use_eas, false},
        {"/m", &restore_options::monochrome, true},
        {"+M", &restore_options::monochrome, true},
        {"/N", &restore_options::show_statistics, false},
        {"/T", &restore_options::keep_restore_time, true},
        {"/V", &restore_options::verify_only, true},
        {"/-V", &restore_options::verify_only, true},
        {"/S", &restore_options::subdirectories, true},
        {"/S-S", &restore_options::subdirectories, false},
        {"-X", &restore_options::exclude_mode, false},
        {"/X", &restore_options::exclude_mode, true},
        {"/G N", &restore_options::show_statistics, false},  // blanks between letters
        {"/G;N", &restore_options::show_statistics, true},   // ";" starts a comment
    };
    for (const flag_case& c : cases) {
        // Fresh options for each row, because the flags and the conflicts between them would
        // otherwise carry over from the row before.
        restore_options options;
        ASSERT_EQ(parse_all(options, {c.argument}).status, parse_status::ok) << c.argument;
        EXPECT_EQ(options.*c.field, c.expected) << c.argument;
    }
}

// D and R may be given once between them. A second one is fatal, names the letter that came second
// and leaves the first choice in place: "/DR" stops at R with raw_choice still never.
TEST(RestoreOptions, RawChoiceAndItsFatalConflicts) {
    struct raw_case {
        std::vector<std::string> arguments;
        parse_status status;
        const char* fatal_text;
        medium::raw_choice raw_choice;
    };
    const raw_case cases[] = {
        {{"/D"}, parse_status::ok, nullptr, medium::raw_choice::never},
        {{"/R"}, parse_status::ok, nullptr, medium::raw_choice::only},
        {{"/D", "/D"}, parse_status::fatal_error, "D flag not valid", medium::raw_choice::never},
        {{"/DR"}, parse_status::fatal_error, "R flag not valid", medium::raw_choice::never},
        {{"/R", "/D"}, parse_status::fatal_error, "D flag not valid", medium::raw_choice::only},
        {{"/R/R"}, parse_status::fatal_error, "R flag not valid", medium::raw_choice::only},
    };
    for (const raw_case& c : cases) {
        restore_options options;
        const parse_result result = parse_all(options, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments[0];
        // Only the fatal rows have a text and a code to compare; for the others only the status
        // and the choice count.
        if (c.fatal_text != nullptr) {
            EXPECT_STREQ(result.fatal_text, c.fatal_text);
            EXPECT_EQ(result.fatal_code, 0u);
        }
        EXPECT_EQ(options.raw_choice, c.raw_choice);
    }
}

TEST(RestoreOptions, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"/K"},             // not an option letter
        {"/A", "/C"},       // A and C exclude each other
        {"/C/A"},
        {"/V", "/Q"},       // V excludes Q and W, in either order
        {"/W", "/V"},
        {"/Q/V"},
        {"/V/W0"},
        {"/W4"},            // the 4 is read as an option letter
        {"/F"},             // values missing
        {"/F   "},
        {"/O"},
        {"/O\"\""},         // empty after unquoting
        {"/Y"},
        {"*.C", "/Ypass"},  // Y after an include pattern
        {"@"},              // command file without a name
    };
    for (const auto& arguments : cases) {
        restore_options options;
        EXPECT_EQ(parse_all(options, arguments).status, parse_status::usage_error) << arguments.back();
    }
}

// The level sits above the two lowest bits: W gives 2 + 4 * level, so W1 is 6 and W3 is 14, and W
// without a digit counts as level 3. Q adds 1, so "/Q/W0" is 1 + 2 = 3.
TEST(RestoreOptions, OverwriteLevels) {
    const std::pair<const char*, unsigned> cases[] = {
        {"/W0", 2}, {"/W1", 6}, {"/W2", 10}, {"/W3", 14}, {"/W", 14}, {"/Q/W0", 3}, {"/Q", 1}, {"/W1G", 6},
    };
    for (const auto& [argument, mode] : cases) {
        restore_options options;
        ASSERT_EQ(parse_all(options, {argument}).status, parse_status::ok) << argument;
        EXPECT_EQ(options.overwrite_mode, mode) << argument;
    }
    restore_options options;
    ASSERT_EQ(parse_all(options, {"/W1G"}).status, parse_status::ok);
    EXPECT_TRUE(options.go);  // the letter after the level is the next option
}

// Blanks before the value are dropped, then underscores fill it up: "AB" gets six of them, while
// the ten characters of "LONGERNAME" lose the last two. F takes everything after it, so a ";"
// there belongs to the name and starts no comment.
TEST(RestoreOptions, ArchiveBaseIsCutOrFilledToEightCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"/FAB", "AB______"},
        {"/F  XY", "XY______"},
        {"/FLONGERNAME", "LONGERNA"},
        {"/GFABC;x", "ABC;x___"},  // the value is the rest of the argument
    };
    for (const auto& [argument, base] : cases) {
        restore_options options;
        ASSERT_EQ(parse_all(options, {argument}).status, parse_status::ok) << argument;
        EXPECT_STREQ(options.archive_base, base) << argument;
    }
}

TEST(RestoreOptions, PromptWordIsUnquotedAndCut) {
    restore_options options;
    ASSERT_EQ(parse_all(options, {"/O\"my disk\""}).status, parse_status::ok);
    EXPECT_STREQ(options.prompt_word, "my disk");

    restore_options long_word;
    // Sixty characters are more than the word can hold; 49 stay, followed by the terminating zero
    // that strlen relies on.
    const std::string word(60, 'w');
    ASSERT_EQ(parse_all(long_word, {"/O" + word}).status, parse_status::ok);
    EXPECT_EQ(std::strlen(long_word.prompt_word), 49u);
}

TEST(RestoreOptions, PasswordIsScrambledAndMayFollowExclusions) {
    restore_options options;
    ASSERT_EQ(parse_all(options, {"/X", "*.BAK", "/Ysecret"}).status, parse_status::ok);
    // The options hold the scrambled form, so the expected bytes are scrambled too. The whole
    // array is compared, which means that the bytes behind a short password must match as well.
    std::uint8_t expected[PASSWORD_MAX + 1] = {};
    password_scramble("secret", expected);
    EXPECT_EQ(std::memcmp(options.password, expected, sizeof expected), 0);

    restore_options long_password;
    // The blank after Y is skipped and the eleven letters are cut to eight before scrambling, so
    // the result equals that of "abcdefgh".
    ASSERT_EQ(parse_all(long_password, {"/Y abcdefghijk"}).status, parse_status::ok);
    password_scramble("abcdefgh", expected);
    EXPECT_EQ(std::memcmp(long_password.password, expected, sizeof expected), 0);
    EXPECT_EQ(long_password.password[8], 0);
}

TEST(RestoreOptions, DriveThenPatternsWithTheirFlags) {
    restore_options options;
    // Each pattern keeps the S and X state in force when it was read: "*.c" comes before "/S" and
    // gets no flags, "*.BAK" gets both. In "/-S-X" each letter needs its own minus. The last "x"
    // has no sign, so it is a pattern, stored in upper case.
    ASSERT_EQ(parse_all(options, {"b:", "*.c", "C:", "/S", "\\SRC\\*.H", "/X", "*.BAK", "/-S-X", "x"}).status,
              parse_status::ok);
    finish_options(options);
    EXPECT_EQ(options.drive_letter, 'B');
    EXPECT_TRUE(options.pattern_given);
    const auto seen = patterns_of(options);
    ASSERT_EQ(seen.size(), 5u);  // no default pattern: includes were given
    EXPECT_EQ(seen[0].pattern, "*.C");
    EXPECT_EQ(seen[0].flags, 0u);
    EXPECT_EQ(seen[1].pattern, "C:");  // a second drive is a pattern
    EXPECT_EQ(seen[2].flags, PATH_SUBDIRS);
    EXPECT_EQ(seen[3].flags, PATH_SUBDIRS | PATH_EXCLUDE);
    EXPECT_EQ(seen[4].pattern, "X");
    EXPECT_EQ(seen[4].flags, 0u);
}

// A drive is taken only ahead of the first pattern. After "*.C", "B:" joins the list as a second
// pattern and the default drive stays.
TEST(RestoreOptions, PatternBeforeDriveKeepsDriveA) {
    restore_options options;
    ASSERT_EQ(parse_all(options, {"*.C", "B:"}).status, parse_status::ok);
    EXPECT_EQ(options.drive_letter, 'A');
    EXPECT_EQ(patterns_of(options).size(), 2u);
}

TEST(RestoreOptions, ExclusionAloneGetsTheDefaultInclusionAfterIt) {
    restore_options options;
    ASSERT_EQ(parse_all(options, {"/X", "*.BAK"}).status, parse_status::ok);
    // An exclusion does not count as a given pattern, which is why finish_options still appends
    // the default.
    EXPECT_FALSE(options.pattern_given);
    finish_options(options);
    const auto seen = patterns_of(options);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].flags, PATH_EXCLUDE);
    EXPECT_EQ(seen[1].pattern, "*");
    EXPECT_EQ(seen[1].flags, PATH_SUBDIRS);
    // A.TXT misses "*.BAK" and is taken by "*". A.BAK fits both entries, and the exclusion wins.
    EXPECT_TRUE(match_list(options.selection, "C:\\DATA\\A.TXT"));
    EXPECT_FALSE(match_list(options.selection, "C:\\DATA\\A.BAK"));
}

TEST(RestoreOptions, StepModeCountsEachZ) {
    restore_options options;
    // Counts add up across arguments and within one: 1 from "/Z" and 2 from "/zZ".
    ASSERT_EQ(parse_all(options, {"/Z", "/zZ"}).status, parse_status::ok);
    EXPECT_EQ(options.step_mode, 3);
}

TEST(RestoreOptions, CommentsAndEmptyArgumentsAreIgnored) {
    restore_options options;
    ASSERT_EQ(parse_all(options, {"", ";/V *.C"}).status, parse_status::ok);
    EXPECT_FALSE(options.verify_only);
    EXPECT_FALSE(options.drive_taken);
    // The list is still empty because finish_options has not run.
    EXPECT_EQ(options.selection.head, nullptr);
}

TEST(RestoreOptions, CommandFileTextOneArgumentPerLine) {
    restore_options options;
    // Lines may end in CR LF or LF, and the last needs no line end. Empty and comment lines add
    // nothing. Blanks do not split a line, so "MY FILE.TXT" is one pattern.
    const std::string text = "b:\r\n/ G N\r\n@LIST\nMY FILE.TXT\n\n;comment\n/V";
    ASSERT_EQ(parse_command_text(options, text.data(), static_cast<std::uint32_t>(text.size())).status,
              parse_status::ok);
    EXPECT_EQ(options.drive_letter, 'B');
    EXPECT_TRUE(options.go);
    EXPECT_FALSE(options.show_statistics);
    EXPECT_TRUE(options.verify_only);
    const auto seen = patterns_of(options);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].pattern, "@LIST");  // command files do not nest
    EXPECT_EQ(seen[1].pattern, "MY FILE.TXT");
}

TEST(RestoreOptions, CommandFileLineErrorsStopTheFile) {
    restore_options options;
    // W after V is a conflict, so reading stops at the second line and the G on the third never
    // takes effect.
    const std::string text = "/V\n/W\n/G\n";
    EXPECT_EQ(parse_command_text(options, text.data(), static_cast<std::uint32_t>(text.size())).status,
              parse_status::usage_error);
    EXPECT_FALSE(options.go);
}

TEST(RestoreOptions, LongCommandFileLinesGoOnAsTheNextArgument) {
    restore_options options;
    // A line holds up to 257 characters; the rest goes on as the next argument.
    const std::string first(257, 'A');
    // The first line has 259 characters and splits into 257 and "BC". The second has exactly 257,
    // so its line end must not yield an extra empty argument; with "E" that makes four patterns.
    const std::string text = first + "BC\n" + std::string(257, 'D') + "\nE";
    ASSERT_EQ(parse_command_text(options, text.data(), static_cast<std::uint32_t>(text.size())).status,
              parse_status::ok);
    const auto seen = patterns_of(options);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].pattern, first);
    EXPECT_EQ(seen[1].pattern, "BC");
    EXPECT_EQ(seen[2].pattern.size(), 257u);
    EXPECT_EQ(seen[3].pattern, "E");
}

}  // namespace
