// The plain form of a starting path: what every stored name of the walk is
// built from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "backup/walk_side.h"
#include "os2/os2.h"
#include "tests/kit/temp_drive.h"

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
    drive_kit::temp_drive drive("start");
    const std::filesystem::path root = drive.map('Q');
    std::filesystem::create_directories(root / "A" / "B");
    ASSERT_EQ(DosSetCurrentDir("Q:\\A\\B"), NO_ERROR);
    EXPECT_EQ(plain_start_path("Q:..\\X"), "Q:\\A\\X");
    EXPECT_EQ(plain_start_path("Q:../../../../X\\"), "Q:\\X");
    EXPECT_EQ(plain_start_path("Q:Y\\..\\..\\X"), "Q:\\A\\X");
    ASSERT_EQ(DosSetCurrentDir("Q:\\"), NO_ERROR);
}

}  // namespace
