/*
 * Checks how command-line arguments become the lister's options: drive letter, raw-mode choice,
 * catalog switch and file patterns. Each test passes its arguments through parse, which builds an
 * argv and returns the result code together with the filled options. A table covers the accepted
 * and refused forms, and two further tests pin the pattern limit at 31.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lister/options.h"

namespace {

using namespace lister;

struct parsed {
    options_result result;
    lister_options options;
};

parsed parse(std::vector<std::string> args) {
    // The program name takes argv[0], so a case without arguments still calls the parser with a
    // count of 1.
    args.insert(args.begin(), "zarnlist");
    // The pointers are collected after the insert, which may move the strings. They lead into
    // args, this function's own copy, and end with it.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    parsed p{};
    p.result = parse_lister_options(static_cast<int>(argv.size()), argv.data(), p.options);
    return p;
}

std::vector<std::string> numbered_patterns(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("f" + std::to_string(i) + ".c");
    return out;
}

// The fields after result count only when result is ok; the usage rows fill them with
// placeholders.
struct option_case {
    const char* title;
    std::vector<std::string> args;
    options_result result;
    char drive;
    bool no_raw_test;
    bool no_catalog;
    std::vector<std::string> patterns;
};

TEST(ListerOptions, Table) {
    const std::vector<option_case> cases = {
        {"nothing", {}, options_result::ok, 'A', false, false, {"*"}},
        {"drive", {"b:"}, options_result::ok, 'B', false, false, {"*"}},
        {"drive and pattern", {"B:", "*.c"}, options_result::ok, 'B', false, false, {"*.C"}},
        {"drive glued to pattern", {"b:*.c"}, options_result::ok, 'B', false, false, {"*.C"}},
        {"drive glued to options", {"b:/d"}, options_result::ok, 'B', true, false, {"*"}},
        {"both options in one group", {"/D/L"}, options_result::ok, 'A', true, true, {"*"}},
        {"lower-case letters, dash", {"-dl"}, options_result::ok, 'A', true, true, {"*"}},
        {"plus introduces a group", {"+l"}, options_result::ok, 'A', false, true, {"*"}},
        {"options before drive", {"/l", "c:", "x*"}, options_result::ok, 'C', false, true, {"X*"}},
        {"second drive is a pattern", {"a:", "b:"}, options_result::ok, 'A', false, false, {"B:"}},
        {"pattern first: no drive", {"*.h", "b:"}, options_result::ok, 'A', false, false, {"*.H", "B:"}},
        {"digit colon is a pattern", {"1:x"}, options_result::ok, 'A', false, false, {"1:X"}},
        {"code page 437 upper case", {"\x84"}, options_result::ok, 'A', false, false, {"\x8E"}},
        {"unknown letter", {"/R"}, options_result::usage, 'A', false, false, {}},
        {"unknown letter after good ones", {"/DX"}, options_result::usage, 'A', false, false, {}},
        {"option after a pattern", {"*.c", "/D"}, options_result::usage, 'A', false, false, {}},
        {"option after a glued pattern", {"b:x", "/L"}, options_result::usage, 'A', false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const parsed p = parse(c.args);
        // A mismatch here ends the whole test, so the later rows are not run.
        ASSERT_EQ(p.result, c.result);
        if (c.result != options_result::ok) continue;
        EXPECT_EQ(p.options.drive_letter, c.drive);
        // Only the value never counts as /D given; any other raw choice compares as false.
        EXPECT_EQ(p.options.raw == medium::raw_choice::never, c.no_raw_test);
        EXPECT_EQ(p.options.no_catalog, c.no_catalog);
        EXPECT_EQ(p.options.patterns, c.patterns);
    }
}

TEST(ListerOptions, ThirtyOnePatternsAreStored) {
    const parsed p = parse(numbered_patterns(31));
    ASSERT_EQ(p.result, options_result::ok);
    // The size is asserted first because front and back need a non-empty vector.
    ASSERT_EQ(p.options.patterns.size(), 31u);
    EXPECT_EQ(p.options.patterns.front(), "F0.C");
    EXPECT_EQ(p.options.patterns.back(), "F30.C");
}

TEST(ListerOptions, ThirtySecondPatternIsTooMany) {
    EXPECT_EQ(parse(numbered_patterns(32)).result, options_result::too_many_patterns);
    // The drive does not count as a pattern.
    auto args = numbered_patterns(31);
    // Now 32 arguments but 31 patterns, so the limit is not on the argument count.
    args.insert(args.begin(), "b:");
    EXPECT_EQ(parse(args).result, options_result::ok);
    // A pattern glued to the drive does.
    args[0] = "b:x";
    // The x after the drive plus f1.c to f30.c and the displaced f0.c make 32 patterns from the
    // same 32 arguments.
    EXPECT_EQ(parse(args).result, options_result::too_many_patterns);
}

}  // namespace
