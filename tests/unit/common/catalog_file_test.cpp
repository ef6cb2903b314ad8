#include "common/catalog_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each test works in a fresh host directory as the current directory, where
// the catalog file is created.
class CatalogFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zarn_catalog_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::string contents() const {
        std::ifstream in(dir_ / CATALOG_FILE_NAME, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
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

TEST_F(CatalogFile, SecondWriterIsRefused) {
    catalog_file first, second;
    ASSERT_TRUE(catalog_open(first, false));
    EXPECT_FALSE(catalog_open(second, false));
    EXPECT_FALSE(catalog_write_line(second, entry_line("C:\\X", 0)));  // not open: nothing written
    catalog_close(first);
    EXPECT_TRUE(contents().empty());
}

TEST_F(CatalogFile, NothingIsWrittenWhenNotOpen) {
    catalog_file catalog;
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
    EXPECT_FALSE(catalog_write_line(catalog, entry_line("C:\\B", 0)));
    EXPECT_FALSE(catalog.open);
}

}  // namespace
