// ".." never climbs above the root of a drive: with a drive or without one,
// rooted or relative, whatever the separator. A name without a drive starts
// from the host's current directory; when that lies on the current drive,
// its root is the floor.
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "fs_fixture.h"

namespace {

class DotDotFloor : public FsTest {
protected:
    std::string q;
    std::string old_cwd;

    void SetUp() override {
        FsTest::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        q = map_drive('Q', "q");
        mkdir((q + "/SUB").c_str(), 0777);
        mkdir((q + "/SUB/DEEP").c_str(), 0777);
        // Q: current, in Q:\SUB\DEEP: the host's directory follows.
        ASSERT_EQ(DosSetDefaultDisk(17), NO_ERROR);
        ASSERT_EQ(DosSetCurrentDir("Q:\\SUB\\DEEP"), NO_ERROR);
    }
    void TearDown() override {
        DosSetCurrentDir("Q:\\");
        DosSetDefaultDisk(3);
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        FsTest::TearDown();
    }
};

TEST_F(DotDotFloor, NamesStayOnTheirDrive) {
    struct dotdot_case {
        const char* name;
        const char* lands;  // below the drive's root
    };
    const dotdot_case cases[] = {
        // One level more than Q:\SUB\DEEP has: would land in tmp.
        {"..\\..\\..\\OUT1", "OUT1"},              // relative, no drive
        {"../../../OUT2", "OUT2"},                 // the same with slashes
        {"X/../..\\../../OUT3", "OUT3"},           // mixed, through a new name
        {"..\\X4", "SUB/X4"},                      // climbing inside the drive still works
        {"\\..\\..\\OUT5", "OUT5"},                // rooted on the current drive
        {"Q:..\\..\\..\\..\\OUT6", "OUT6"},        // relative to Q:'s directory
        {"Q:/../../OUT7", "OUT7"},                 // absolute on Q:
    };
    for (const dotdot_case& c : cases) {
        HFILE h = 0;
        ASSERT_EQ(create(c.name, &h), NO_ERROR) << c.name;
        DosClose(h);
        EXPECT_TRUE(exists(q + "/" + c.lands)) << c.name;
    }
    // Nothing landed beside the drive's root.
    for (const auto& e : std::filesystem::directory_iterator(tmp)) EXPECT_TRUE(e.is_directory()) << e.path();
}

TEST_F(DotDotFloor, HostDirectoryOnNoDriveIsAPlainHostPath) {
    const std::string elsewhere = tmp + "/elsewhere";
    mkdir(elsewhere.c_str(), 0777);
    mkdir((elsewhere + "/deep").c_str(), 0777);
    ASSERT_EQ(chdir((elsewhere + "/deep").c_str()), 0);
    HFILE h = 0;
    ASSERT_EQ(create("..\\PLAIN", &h), NO_ERROR);
    DosClose(h);
    EXPECT_TRUE(exists(elsewhere + "/PLAIN"));
}

}  // namespace
