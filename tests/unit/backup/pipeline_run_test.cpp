// Whole runs of the backup program, one after the other in one process:
// every thread of a run ends with it and nothing of the run stays behind in
// process-wide state, so a second run (queues, disks, catalog, results
// anew) writes what the first wrote. Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "backup/backup_main.h"

namespace {

std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The catalog from its second line on: the set line carries the moment
// the run started.
std::vector<char> catalog_entries(const std::string& path) {
    std::vector<char> bytes = read_file(path);
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\r' && bytes[i + 1] == '\n')
            return {bytes.begin() + static_cast<std::ptrdiff_t>(i + 2), bytes.end()};
    return {};
}

class PipelineRun : public ::testing::Test {
protected:
    std::string root;
    char previous_directory[4096] = {};

    void SetUp() override {
        char templ[] = "/tmp/zarn-run-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        ASSERT_NE(getcwd(previous_directory, sizeof previous_directory), nullptr);
        for (const char* dir : {"/src", "/src/sub", "/src/empty", "/a1", "/a2", "/cwd1", "/cwd2"})
            ASSERT_EQ(::mkdir((root + dir).c_str(), 0777), 0);
        // Text that compresses, a run that packs, bytes that do neither,
        // over several elements and blocks.
        std::mt19937 rng(7);
        std::string noise(150000, ' ');
        for (char& c : noise) c = static_cast<char>(rng());
        std::string text;
        while (text.size() < 200000) text += "alpha beta gamma delta " + std::to_string(text.size()) + "\n";
        std::ofstream(root + "/src/text.txt", std::ios::binary) << text;
        std::ofstream(root + "/src/sub/run.bin", std::ios::binary) << std::string(90000, 'A');
        std::ofstream(root + "/src/sub/noise.bin", std::ios::binary) << noise;
        std::ofstream(root + "/src/sub/empty.txt", std::ios::binary);
        setenv("ZARN_DRIVE_C", (root + "/src").c_str(), 1);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous_directory), 0);
        unsetenv("ZARN_DRIVE_A");
        unsetenv("ZARN_DRIVE_C");
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }

    // zarnsav /G /S /H /T C:\ into drive A, from working directory cwd
    // (which gets the catalog); /T leaves the archive attributes as they
    // were, so that each run sees the same files.
    int run(const std::string& drive_a, const std::string& cwd) {
        setenv("ZARN_DRIVE_A", (root + drive_a).c_str(), 1);
        EXPECT_EQ(chdir((root + cwd).c_str()), 0);
        std::vector<std::string> args = {"ZARNSAV", "/G", "/S", "/H", "/T", "C:\\"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return backup::backup_main(static_cast<int>(args.size()), argv.data());
    }
};

TEST_F(PipelineRun, ASecondRunInTheSameProcessWritesWhatTheFirstWrote) {
    ASSERT_EQ(run("/a1", "/cwd1"), 0);
    ASSERT_EQ(run("/a2", "/cwd2"), 0);

    const std::vector<char> first = read_file(root + "/a1/ZARNPACK.001");
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(read_file(root + "/a2/ZARNPACK.001"), first);
    EXPECT_FALSE(std::ifstream(root + "/a2/ZARNPACK.002").good());  // disk 1 again, not a disk 2

    const std::vector<char> lines = catalog_entries(root + "/cwd1/ZARNSAV.DIR");
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(catalog_entries(root + "/cwd2/ZARNSAV.DIR"), lines);
}

}  // namespace
