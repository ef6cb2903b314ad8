// Directory, disk, set and name jumps over a loaded catalog.
#include <gtest/gtest.h>

#include "browse/catalog_nav.h"
#include "catalog_builder.h"

using namespace browse;

namespace {
// Two backup sets: the first over disks 001 and 002, the second on 001.
//  0 set                     6 002 C:\DOC\B.TXT
//  1 001 C:\AUTOEXEC.BAT     7 002 C:\SRC\MAIN.C
//  2 001 C:\DOC              8 set
//  3 001 C:\DOC\ReadMe.txt   9 001 C:\doc\NEW.TXT
//  4 001 C:\DOC\SUB\X.TXT   10 001 C:\DOC\SUB\Y.TXT
//  5 001 C:\DOC\A.TXT       11 001 D:\README
class CatalogNav : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bytes =
            set_line() + entry_line("001", "C:\\AUTOEXEC.BAT") + entry_line("001", "C:\\DOC") +
            entry_line("001", "C:\\DOC\\ReadMe.txt") + entry_line("001", "C:\\DOC\\SUB\\X.TXT") +
            entry_line("001", "C:\\DOC\\A.TXT") + entry_line("002", "C:\\DOC\\B.TXT") +
            entry_line("002", "C:\\SRC\\MAIN.C") + set_line() + entry_line("001", "C:\\doc\\NEW.TXT") +
            entry_line("001", "C:\\DOC\\SUB\\Y.TXT") + entry_line("001", "D:\\README");
        memory_source source(bytes);
        ASSERT_EQ(load_catalog(source, catalog).outcome, load_outcome::complete);
        ASSERT_EQ(catalog.records.size(), 12u);
    }
    record_table records() const { return record_table(catalog.records); }
    catalog_records catalog;
};

struct jump_case {
    int from;
    int to;
};
}  // namespace

TEST(CatalogDirectories, DirectoryOfName) {
    EXPECT_EQ(directory_of("C:\\DOC\\A.TXT"), "C:\\DOC");
    EXPECT_EQ(directory_of("C:/home/a"), "C:/home");
    EXPECT_EQ(directory_of("C:\\A"), "C:");
    EXPECT_EQ(directory_of("NOSEP"), "");
    EXPECT_EQ(directory_of(""), "");
    EXPECT_EQ(directory_of("\\ROOT"), "");
}

TEST(CatalogDirectories, InDirectory) {
    struct membership {
        const char* name;
        const char* directory;
        bool in;
    };
    const membership cases[] = {
        {"C:\\DOC\\A.TXT", "C:\\DOC", true},
        {"c:\\doc\\a.txt", "C:\\DOC", true},      // letters in either case
        {"C:\\DOC", "C:\\DOC", true},             // ends at the directory
        {"C:\\DOC\\SUB\\X", "C:\\DOC", false},    // a level deeper
        {"C:\\DOCS\\X", "C:\\DOC", false},
        {"C:\\DO", "C:\\DOC", false},             // shorter than the directory
        {"C:\\OTHER\\A", "C:\\DOC", false},
        {"NAME", "", true},                       // no separator: the empty directory
        {"A\\B", "", false},
        {"", "", true},                           // a set line's empty name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.directory);
        EXPECT_EQ(in_directory(c.name, c.directory), c.in);
    }
}

TEST(CatalogDirectories, NameContains) {
    struct contains_case {
        const char* name;
        const char* text;
        bool found;
    };
    const contains_case cases[] = {
        {"C:\\DOC\\ReadMe.txt", "README", true},
        {"C:\\DOC\\ReadMe.txt", "TXT", true},
        {"C:\\DOC\\ReadMe.txt", "C:\\DOC\\README.TXT", true},
        {"C:\\DOC\\ReadMe.txt", "C:\\DOC\\README.TXT2", false},
        {"C:\\DOC\\ReadMe.txt", "readme", false},  // the text is upper case already
        {"abc", "ABD", false},
        {"", "A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.text);
        EXPECT_EQ(name_contains(c.name, c.text), c.found);
    }
}

TEST_F(CatalogNav, NextDirectory) {
    const jump_case cases[] = {
        {0, 1},   // the set line's empty directory holds no name with a separator
        {1, 3},   // C:\AUTOEXEC.BAT and C:\DOC are both in C:
        {3, 4},   // into SUB
        {4, 5},   // back out of SUB
        {5, 7},   // C:\DOC\A.TXT and C:\DOC\B.TXT, across the disk change
        {7, 8},   // the set line is in the empty directory
        {9, 10},  // case does not matter: C:\doc then C:\DOC\SUB
        {10, 11},
        {11, NO_RECORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(next_directory(records(), c.from), c.to);
    }
}

TEST_F(CatalogNav, PreviousDirectory) {
    const jump_case cases[] = {
        {0, NO_RECORD},
        {1, 0},   // the record before is the set line (empty directory)
        {3, 1},   // first record of C:\DOC goes to the start of C: above it
        {4, 2},   // first record of SUB: back over C:\DOC's files to the C:\DOC entry itself
        {5, 4},   // walks back within SUB
        {7, 5},   // C:\DOC\A.TXT and B.TXT
        {9, 8},
        {11, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(previous_directory(records(), c.from), c.to);
    }
}

TEST_F(CatalogNav, DisksAndSets) {
    const jump_case next_disks[] = {{0, 1}, {1, 6}, {5, 6}, {6, 8}, {7, 8}, {9, NO_RECORD}, {11, NO_RECORD}};
    for (const auto& c : next_disks) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(next_disk(records(), c.from), c.to);
    }
    const jump_case previous_disks[] = {{0, NO_RECORD}, {1, 0}, {6, 1}, {7, 6}, {8, 6}, {9, 8}, {11, 9}};
    for (const auto& c : previous_disks) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(previous_disk(records(), c.from), c.to);
    }
    const jump_case next_sets[] = {{0, 8}, {5, 8}, {8, NO_RECORD}, {11, NO_RECORD}};
    for (const auto& c : next_sets) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(next_set(records(), c.from), c.to);
    }
    const jump_case previous_sets[] = {{0, NO_RECORD}, {1, 0}, {8, 0}, {9, 8}, {11, 8}};
    for (const auto& c : previous_sets) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(previous_set(records(), c.from), c.to);
    }
}

TEST_F(CatalogNav, Search) {
    EXPECT_EQ(search_forward(records(), 0, "README"), 3);
    EXPECT_EQ(search_forward(records(), 3, "README"), 11);
    EXPECT_EQ(search_forward(records(), 11, "README"), NO_RECORD);
    EXPECT_EQ(search_backward(records(), 11, "README"), 3);
    EXPECT_EQ(search_backward(records(), 3, "README"), NO_RECORD);
    EXPECT_EQ(search_forward(records(), 0, "SUB\\"), 4);
    EXPECT_EQ(search_backward(records(), 4, "DOC"), 3);
    // An empty text finds nothing; the set lines' empty names never match.
    EXPECT_EQ(search_forward(records(), 0, ""), NO_RECORD);
    EXPECT_EQ(search_backward(records(), 11, ""), NO_RECORD);
    // Disk numbers and dates are not searched.
    EXPECT_EQ(search_forward(records(), 0, "001"), NO_RECORD);
}
