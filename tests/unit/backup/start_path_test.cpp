// The plain form of a starting path: what every stored name of the walk is
// built from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/walk_side.h"
#include "os2/os2.h"

using namespace backup;

namespace {

TEST(StartPath, PlainForms) {
    struct plain_case {
        const char* named;
        const char* plain;
    };
    const plain_case cases[] = {
        {"C:\\SRC", "C:\\SRC"},
        {"C:\\SRC\\", "C:\\SRC"},
        {"C:\\SRC\\.", "C:\\SRC"},
        {"C:\\SRC\\.\\", "C:\\SRC"},
        {"C:/SRC//SUB/", "C:\\SRC\\SUB"},
        {"C:\\SRC\\*.C", "C:\\SRC\\*.C"},
        {"C:\\SRC\\..\\DOC\\*.TXT", "C:\\DOC\\*.TXT"},
        {"C:\\..\\..\\X", "C:\\X"},  // ".." stays at the root, as the layer keeps it
        {"C:\\", "C:\\"},
        {"C:\\.", "C:\\"},
        {"C:", "C:"},              // the root, for the walk
        {"C:.", "C:."},            // the drive's current directory stays that
        {"C:SRC\\..", "C:."},
        {"\\", "\\"},
        {".", "."},
        {"SRC\\", "SRC"},
        {"SRC\\..\\DOC", "DOC"},
    };
    for (const plain_case& c : cases) EXPECT_EQ(plain_start_path(c.named), c.plain) << c.named;
}

TEST(StartPath, RelativePathThatClimbsIsTakenFromTheCurrentDirectory) {
    char pattern[] = "/tmp/zarn-start-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::create_directories(root / "A" / "B");
    setenv("ZARN_DRIVE_Q", root.c_str(), 1);
    ASSERT_EQ(DosSetCurrentDir("Q:\\A\\B"), NO_ERROR);
    EXPECT_EQ(plain_start_path("Q:..\\X"), "Q:\\A\\X");
    EXPECT_EQ(plain_start_path("Q:../../../../X\\"), "Q:\\X");
    EXPECT_EQ(plain_start_path("Q:Y\\..\\..\\X"), "Q:\\A\\X");
    ASSERT_EQ(DosSetCurrentDir("Q:\\"), NO_ERROR);
    unsetenv("ZARN_DRIVE_Q");
    std::filesystem::remove_all(root);
}

}  // namespace
