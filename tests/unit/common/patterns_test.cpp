#include "common/patterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- components

struct component_case {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(MatchComponent, Table) {
    const component_case cases[] = {
        {"*.*", "README", false},
        {"*.*", "READ.ME", true},
        {"*", "ANYTHING", true},
        {"*", "", true},
        {"AB?", "AB", true},      // a trailing "?" may match nothing
        {"AB?", "ABC", true},
        {"AB?", "ABCD", false},
        {"A*?", "A", true},       // "?" after "*" adds nothing
        {"?A", "A", false},       // a "?" inside needs a character
        {"A?C", "AC", false},
        {"A?C", "ABC", true},
        {"*ABD", "ABCABD", true}, // the star does not stop at the first AB
        {"*AB", "ABCAB", true},
        {"*AB", "ABCABX", false},
        {"*.C", "x.c", true},     // names are compared upper-cased
        {"*.C", "X.C", true},
        {"X", "x", true},
        {"X.C", "X.CC", false},
        {"X.CC", "X.C", false},
        {"", "", true},
        {"", "A", false},
        {"A", "", false},
        {"??", "", true},
        {"*?*?", "", true},
        {"*A*", "BAB", true},
        {"*A*", "BBB", false},
        {"**", "X", true},
        {"*A?", "XAYA", true},
        // components end at a backslash; both must end alike
        {"SRC", "SRC\\X.C", false},
        {"SRC\\*.C", "SRC\\X.C", true},
        {"S*", "SRC\\X.C", false},   // the name's component ends at a backslash
        {"S*\\", "SRC\\X.C", true},
        {"*\\", "\\X", true},      // an empty component against a star
        {"*", "\\X", false},
        {"\\X", "\\Y", true},      // only the empty first components are compared
        {"A\\", "A", false},
        // characters outside a-z are compared as they are
        {"\x81*", "\x81x", true},
        {"\x9A", "\x81", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_component(c.name, c.pattern), c.matches) << c.pattern << " vs " << c.name;
}

// The rule as written: a "*" tries the rest of the pattern at every position
// of the name, recursively. Exponential, so only for short texts.
bool reference_match(const char* n, const char* q) {
    auto end = [](char c) { return c == '\0' || c == '\\'; };
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    while (!end(*n)) {
        if (*q == '*') {
            while (*q == '*' || *q == '?') ++q;
            if (end(*q)) {
                while (!end(*n)) ++n;
                break;
            }
            for (;; ++n) {
                if (end(*n)) return false;
                if (reference_match(n, q)) return true;
            }
        }
        if (*q == '?') {
            ++n, ++q;
            continue;
        }
        if (end(*q) || up(*n) != up(*q)) return false;
        ++n, ++q;
    }
    while (*q == '*' || *q == '?') ++q;
    if (!end(*q)) return false;
    return (*n == '\\') == (*q == '\\');
}

TEST(MatchComponent, AgreesWithTheRecursiveRuleOnRandomTexts) {
    std::mt19937 rng(2024);
    const char name_chars[] = "ABab.\\";
    const char pattern_chars[] = "AB.*?\\";
    for (int i = 0; i < 200000; ++i) {
        std::string name, pattern;
        const int nl = static_cast<int>(rng() % 9), pl = static_cast<int>(rng() % 8);
        for (int k = 0; k < nl; ++k) name += name_chars[rng() % 6];
        for (int k = 0; k < pl; ++k) pattern += pattern_chars[rng() % 6];
        ASSERT_EQ(match_component(name.c_str(), pattern.c_str()),
                  reference_match(name.c_str(), pattern.c_str()))
            << pattern << " vs " << name;
    }
}

// Robustness: many stars against a long name that almost matches. Tried
// position by position recursively this takes longer than any test run;
// the bounded matcher answers at once.
TEST(MatchComponent, ManyStarsAgainstALongNameFinish) {
    const std::string a_run(4000, 'A');
    EXPECT_FALSE(match_component(a_run.c_str(), "*A*A*A*A*A*A*A*A*A*A*A*A*B"));
    EXPECT_TRUE(match_component((a_run + "B").c_str(), "*A*A*A*A*A*A*A*A*A*A*A*A*B"));
    EXPECT_FALSE(match_component((a_run + "\\B").c_str(), "*A*A*A*A*A*A*A*A*A*A*A*A*B"));
}

// ---------------------------------------------------------------- entries and lists

struct entry_case {
    const char* pattern;
    std::uint32_t flags;
    const char* path;
    bool matches;
};

TEST(MatchEntry, Table) {
    const entry_case cases[] = {
        // a bare file name matches at any depth, with or without /S
        {"*.C", 0, "C:\\SRC\\X.C", true},
        {"*.C", 0, "C:\\A\\B\\X.C", true},
        {"*.C", PATH_SUBDIRS, "C:\\A\\B\\X.C", true},
        {"*.c", 0, "c:\\src\\x.c", true},
        {"*.C", 0, "X.H", false},
        // a directory part fixes the depth unless /S
        {"\\SRC\\*.C", 0, "C:\\SRC\\X.C", true},
        {"\\SRC\\*.C", 0, "C:\\SRC\\SUB\\X.C", false},
        {"\\SRC\\*.C", PATH_SUBDIRS, "C:\\SRC\\SUB\\X.C", true},
        {"\\SRC\\*.C", PATH_SUBDIRS, "C:\\X.C", false},
        {"\\SRC\\*.C", PATH_SUBDIRS, "C:\\OTHER\\X.C", false},
        {"\\*", PATH_SUBDIRS, "C:\\A\\B\\C.D", true},
        {"\\*", PATH_SUBDIRS, "\\A", true},
        {"\\*", 0, "C:\\ROOT.TXT", true},
        {"\\*", 0, "C:\\A\\B.TXT", false},
        // drives
        {"C:*.C", 0, "C:\\SRC\\X.C", true},
        {"C:*.C", 0, "c:\\src\\x.c", true},
        {"C:*.C", 0, "D:\\X.C", false},
        {"C:*.C", 0, "\\SRC\\X.C", false},
        {"?:*.C", 0, "D:\\X.C", true},
        {"*:*.C", 0, "Q:\\X.C", true},
        {"?:*.C", 0, "\\X.C", false},
        {"c:\\src\\*", 0, "C:\\SRC\\A", true},
        // no leading backslash in the pattern: the path's empty first
        // component does not match SRC
        {"SRC\\*.C", 0, "C:\\SRC\\X.C", false},
        {"SRC\\*.C", 0, "SRC\\X.C", true},
        {"SRC\\*.C", PATH_SUBDIRS, "SRC\\SUB\\X.C", true},
        {"\\S?C\\*", 0, "C:\\SRC\\X", true},
        // a pattern ending in a backslash has an empty name and never matches a file
        {"\\SRC\\", PATH_SUBDIRS, "C:\\SRC\\X.C", false},
        {"", 0, "C:\\X", false},
    };
    for (const auto& c : cases) {
        path_list list;
        ASSERT_TRUE(add_path(list, c.pattern, c.flags));
        EXPECT_EQ(match_entry(c.path, *list.head), c.matches)
            << c.pattern << " flags " << c.flags << " vs " << c.path;
    }
}

TEST(PathList, AddPathKeepsOrderFlagsAndAnUpperCasedCopy) {
    path_list list;
    char text[] = "c:\\src\\*.c";
    ASSERT_TRUE(add_path(list, text, PATH_SUBDIRS | PATH_EAS));
    ASSERT_TRUE(add_path(list, "\x81x", PATH_EXCLUDE));
    text[0] = 'z';  // the caller's text is not kept
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->pattern, "C:\\SRC\\*.C");
    EXPECT_EQ(list.head->flags, PATH_SUBDIRS | PATH_EAS);
    ASSERT_NE(list.head->next, nullptr);
    EXPECT_EQ(list.head->next->pattern, "\x81X");  // only a-z change
    EXPECT_EQ(list.tail, list.head->next.get());
    EXPECT_EQ(list.tail->next, nullptr);
    EXPECT_STREQ(text, "z:\\src\\*.c");
}

TEST(PathList, ALongListIsReleasedWithoutDeepRecursion) {
    path_list list;
    for (int i = 0; i < 300000; ++i) ASSERT_TRUE(add_path(list, "X", 0));
    EXPECT_TRUE(match_list(list, "X"));
}

struct list_case {
    std::vector<std::pair<const char*, std::uint32_t>> entries;
    const char* path;
    bool selected;
};

TEST(MatchList, Table) {
    const std::uint32_t X = PATH_EXCLUDE, S = PATH_SUBDIRS;
    const list_case cases[] = {
        {{}, "C:\\A.TXT", false},
        {{{"*", S}}, "C:\\A\\B.TXT", true},
        // restore: "/X *.BAK" then the default "*" with /S
        {{{"*.BAK", X}, {"*", S}}, "C:\\A\\B.TXT", true},
        {{{"*.BAK", X}, {"*", S}}, "C:\\A\\B.BAK", false},
        // an exclusion wins wherever it stands
        {{{"*", S}, {"*.BAK", X}}, "C:\\B.BAK", false},
        {{{"*", S}, {"*.BAK", X}}, "C:\\B.TXT", true},
        // only exclusions: nothing is selected
        {{{"*.BAK", X}}, "C:\\B.TXT", false},
        {{{"*.BAK", X}, {"*.TMP", X}}, "C:\\B.TXT", false},
        // backup exclude list: entries without PATH_EXCLUDE
        {{{"*.OBJ", S}, {"\\TMP\\*", S}}, "C:\\TMP\\X\\Y.C", true},
        {{{"*.OBJ", S}, {"\\TMP\\*", S}}, "C:\\SRC\\Y.C", false},
    };
    for (const auto& c : cases) {
        path_list list;
        for (const auto& [pattern, flags] : c.entries) ASSERT_TRUE(add_path(list, pattern, flags));
        EXPECT_EQ(match_list(list, c.path), c.selected) << c.path << " with " << c.entries.size()
                                                        << " entries";
    }
}

// ---------------------------------------------------------------- unquote

struct unquote_case {
    const char* in;
    const char* out;
};

TEST(UnquoteArgument, Table) {
    const unquote_case cases[] = {
        {"\"floppy disk\"", "floppy disk"},
        {"floppy disk", "floppy disk"},         // no opening quote: unchanged
        {"disk\"", "disk\""},
        {"\"a\\\"b\"", "a\"b"},                 // escaped quote
        {"\"a\\\\\"b\"", "a\\\"b"},             // two backslashes: one stays, then the quote
        {"\"a\"b\"", "a\"b"},                   // inner quote stays
        {"\"open", "open"},                     // no closing quote
        {"\"", ""},
        {"\"\"", ""},
        {"\"x\\\"\"", "x\""},                   // escaped quote, then the closing one
        {"\"end\\\"", "end\""},                 // the escaped quote is the last character
        {"", ""},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(c.in, c.in + std::strlen(c.in) + 1);
        unquote_argument(buffer.data());
        EXPECT_STREQ(buffer.data(), c.out) << c.in;
    }
}

}  // namespace
