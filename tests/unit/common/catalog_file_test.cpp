/*
 * Drives the catalog file against real files: lines go in through catalog_open and
 * catalog_write_line, contents reads the raw bytes back, and decode_catalog_line splits them
 * again. A catalog whose file is held by another run keeps its lines in memory and puts them in
 * the file at a later write or in catalog_finish, while a refused or failed file loses them. The
 * expected sizes rest on one rule: 16 fixed bytes, the name, then CR LF.
 */
#include "common/catalog_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/kit/temp_drive.h"

namespace {

// Each test works in a fresh host directory as the current directory, where
// the catalog file is created.
class CatalogFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.root();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
    }
    // Binary mode keeps the CR LF pairs and zero bytes as stored. A file that cannot be opened
    // gives an empty string, so an empty result alone does not prove that the file exists.
    std::string contents() const {
        std::ifstream in(dir_ / CATALOG_FILE_NAME, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    drive_kit::temp_drive folder_{"catalog"};
    std::filesystem::path dir_, old_;
};

catalog_line entry_line(const char* name, std::uint32_t offset) {
    catalog_line line;
    disk_number_text(1, line.disk_text);
    line.type = 'd';
    line.size = 5;
    line.disk_offset = offset;
    line.name = name;
    return line;
}

TEST_F(CatalogFile, LinesAreAppendedAcrossOpens) {
    catalog_file catalog;
    ASSERT_TRUE(catalog_open(catalog, false));
    EXPECT_TRUE(catalog_write_line(catalog, make_set_line(0x1C6F, 0x6D8F, 0)));
    EXPECT_TRUE(catalog_write_line(catalog, entry_line("C:\\A", 0)));
    catalog_close(catalog);
    EXPECT_FALSE(catalog.open);
    ASSERT_TRUE(catalog_open(catalog, true));
    EXPECT_TRUE(catalog_write_line(catalog, entry_line("C:\\BB", 32768)));
    catalog_close(catalog);

    const std::string text = contents();
    // 18 for the set line, 16 + 4 + 2 = 22 for C:\A and 16 + 5 + 2 = 23 for C:\BB: 63 bytes, so
    // the second open neither truncated the file nor added anything between the runs.
    ASSERT_EQ(text.size(), 18u + 22u + 23u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    catalog_line got;
    std::size_t length = 0;
    ASSERT_EQ(decode_catalog_line(bytes, text.size(), &got, &length), catalog_decode::complete);
    EXPECT_TRUE(is_set_line(got));
    std::size_t at = length;
    ASSERT_EQ(decode_catalog_line(bytes + at, text.size() - at, &got, &length), catalog_decode::complete);
    EXPECT_EQ(got.name, "C:\\A");
    at += length;
    ASSERT_EQ(decode_catalog_line(bytes + at, text.size() - at, &got, &length), catalog_decode::complete);
    EXPECT_EQ(got.name, "C:\\BB");
    EXPECT_EQ(got.disk_offset, 32768u);
}

// Reads the file's lines as every reader does; false when a line is cut.
bool lines_of(const std::string& text, std::vector<catalog_line>& lines) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        catalog_line line;
        std::size_t length = 0;
        if (decode_catalog_line(bytes + at, text.size() - at, &line, &length) != catalog_decode::complete)
            return false;
        lines.push_back(line);
        // A complete line has a length above zero, which is what makes the loop end.
        at += length;
    }
    return true;
}

TEST_F(CatalogFile, SecondWriterKeepsItsLinesUntilTheFirstIsDone) {
    catalog_file first, second;
    ASSERT_TRUE(catalog_open(first, false));
    ASSERT_TRUE(catalog_open(second, true));  // held: its lines are kept
    // A successful open call does not mean an open file: the result says that lines will be
    // accepted, the flag whether they go to the file now.
    EXPECT_FALSE(second.open);
    EXPECT_TRUE(catalog_write_line(second, make_set_line(2, 3, 0)));
    EXPECT_TRUE(catalog_write_line(second, entry_line("C:\\SECOND", 0)));
    EXPECT_TRUE(catalog_write_line(first, make_set_line(1, 1, 0)));
    EXPECT_TRUE(catalog_write_line(first, entry_line("C:\\FIRST", 0)));
    EXPECT_TRUE(contents().size() == 18u + 26u);  // the first run's lines only

    int notes = 0;
    // The first run ends while the second goes on: its next line that may
    // try again (here at once) finds the file free and writes the kept
    // lines before itself.
    catalog_close(first);
    second.next_try = {};
    EXPECT_TRUE(catalog_write_line(second, entry_line("C:\\THIRD", 0)));
    EXPECT_TRUE(second.open);
    EXPECT_TRUE(second.kept.empty());
    EXPECT_TRUE(catalog_finish(second, [](void* n) { ++*static_cast<int*>(n); }, &notes));
    EXPECT_EQ(notes, 0);
    EXPECT_FALSE(catalog_lost(second));

    std::vector<catalog_line> lines;
    const std::string text = contents();
    ASSERT_TRUE(lines_of(text, lines));
    ASSERT_EQ(lines.size(), 5u);
    // The kept lines land as one block: index 0 and 1 belong to the first catalog, 2 to 4 to the
    // second. Date 2 identifies the second set line, as the first catalog wrote date 1.
    EXPECT_EQ(lines[1].name, "C:\\FIRST");
    EXPECT_TRUE(is_set_line(lines[2]));
    EXPECT_EQ(lines[2].date, 2);
    EXPECT_EQ(lines[3].name, "C:\\SECOND");
    EXPECT_EQ(lines[4].name, "C:\\THIRD");
}

TEST_F(CatalogFile, EndOfRunWaitsForTheOtherRun) {
    catalog_file first, second;
    ASSERT_TRUE(catalog_open(first, true));
    ASSERT_TRUE(catalog_open(second, false));
    EXPECT_TRUE(catalog_write_line(second, make_set_line(2, 3, 0)));
    // Both catalogs live in one thread, so the note is the sole chance to release the file while
    // catalog_finish waits. The lambda captures nothing; what it needs travels through context.
    struct wait_state {
        catalog_file* first;
        int notes = 0;
    } state{&first};
    // The note comes once, before the first wait; the other run then ends.
    EXPECT_TRUE(catalog_finish(
        second,
        [](void* context) {
            auto* s = static_cast<wait_state*>(context);
            ++s->notes;
            catalog_close(*s->first);
        },
        &state));
    EXPECT_EQ(state.notes, 1);
    EXPECT_EQ(contents().size(), 18u);
}

TEST_F(CatalogFile, ReadOnlyCatalogLosesTheLinesAndSaysWhy) {
    { std::ofstream(dir_ / CATALOG_FILE_NAME) << ""; }
    std::filesystem::permissions(dir_ / CATALOG_FILE_NAME, std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
    catalog_file catalog;
    // A file that refuses writing is told apart from one that is held: the open fails at once, and
    // the following write returns false instead of keeping the line for later.
    EXPECT_FALSE(catalog_open(catalog, false));
    EXPECT_FALSE(catalog_write_line(catalog, entry_line("C:\\X", 0)));
    EXPECT_FALSE(catalog_finish(catalog, nullptr, nullptr));
    EXPECT_TRUE(catalog_lost(catalog));
    EXPECT_EQ(catalog.error, ERROR_ACCESS_DENIED);
    EXPECT_STREQ(catalog_loss_text(catalog), "Error opening catalog file ZARNSAV.DIR");
    EXPECT_TRUE(contents().empty());
}

TEST_F(CatalogFile, CutLastLineIsEndedBeforeTheNextRunsLines) {
    // The explicit lengths are needed because the literals hold zero bytes, at which a plain
    // conversion would stop. whole is an 18-byte set line; cut_entry is 16 fixed bytes, the six
    // characters of C:\CUT and CR LF, 24 in total.
    const std::string whole = std::string("000\0\x1c\x6f\x8f\x6d", 8) + std::string(8, '\0') + "\r\n";
    const std::string cut_entry = std::string("001d\x1c\x6f\x8f\x6d\x05\0\0\0\0\0\0\0", 16) + "C:\\CUT\r\n";
    // (bytes of the cut line kept, what is added to end it)
    const struct cut_case {
        std::size_t kept;
        std::string ending;
    } cases[] = {
        {0, ""},                                     // no cut: nothing added
        {1, std::string(15, '\xFF') + "\r\n"},       // inside the disk number
        {4, std::string(12, '\xFF') + "\r\n"},
        {15, "\xFF\r\n"},
        {16, "\r\n"},                                // fixed fields whole, no name
        {20, "\r\n"},                                // inside the name
        {cut_entry.size() - 1, "\n"},                 // the CR, not the LF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        // The braces below close the file before the catalog opens it, and the stream truncates,
        // so nothing of the preceding case is left.
        const std::string before = whole + cut_entry.substr(0, c.kept);
        { std::ofstream(dir_ / CATALOG_FILE_NAME, std::ios::binary) << before; }
        catalog_file catalog;
        ASSERT_TRUE(catalog_open(catalog, false));
        EXPECT_TRUE(catalog_write_line(catalog, make_set_line(9, 9, 0)));
        EXPECT_TRUE(catalog_finish(catalog, nullptr, nullptr));
        const std::string text = contents();
        // The repair must leave the kept bytes alone. Behind it comes the new set line: the 000
        // and zero type shared with whole, 9 and 9 low byte first, eight zero bytes and CR LF.
        EXPECT_EQ(text, before + c.ending + whole.substr(0, 4) + std::string("\x09\0\x09\0", 4) +
                            std::string(8, '\0') + "\r\n");
        std::vector<catalog_line> lines;
        EXPECT_TRUE(lines_of(text, lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(is_set_line(lines.back()));
    }
}

TEST_F(CatalogFile, NothingIsWrittenWhenNotOpen) {
    catalog_file catalog;
    // Unlike a held catalog, one that was never opened refuses the line, and the attempt must not
    // create the file either.
    EXPECT_FALSE(catalog_write_line(catalog, entry_line("C:\\X", 0)));
    EXPECT_FALSE(std::filesystem::exists(dir_ / CATALOG_FILE_NAME));
}

TEST_F(CatalogFile, OverLongNameIsWrittenWhole) {
    const std::string name = "C:\\" + std::string(1500, 'N');
    catalog_file catalog;
    ASSERT_TRUE(catalog_open(catalog, false));
    EXPECT_TRUE(catalog_write_line(catalog, entry_line(name.c_str(), 7)));
    catalog_close(catalog);
    const std::string text = contents();
    catalog_line got;
    std::size_t length = 0;
    ASSERT_EQ(decode_catalog_line(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &got,
                                  &length),
              catalog_decode::complete);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(got.name, name);
}

}  // namespace

namespace {

// A catalog on a full disk: the first failed write closes it for the rest of
// the run. /dev/full accepts the open and fails every write with "no space".
TEST_F(CatalogFile, FailedWriteClosesTheCatalogForGood) {
    std::error_code error;
    std::filesystem::create_symlink("/dev/full", dir_ / CATALOG_FILE_NAME, error);
    if (error) GTEST_SKIP() << "cannot link /dev/full";
    catalog_file catalog;
    if (!catalog_open(catalog, false)) GTEST_SKIP() << "the layer does not open a device as the catalog";
    EXPECT_FALSE(catalog_write_line(catalog, entry_line("C:\\A", 0)));
    EXPECT_FALSE(catalog.open);
    // The closed catalog must not fall back to keeping lines as a held one does, so this write
    // fails too.
    EXPECT_FALSE(catalog_write_line(catalog, entry_line("C:\\B", 0)));
    EXPECT_FALSE(catalog.open);
}

}  // namespace
