// Sharing records between opens of one file: each open is its own
// descriptor, as separate processes' opens are.
#include "os2/fs/share_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace os2fs;

namespace {

struct Mode {
    const char* name;
    bool reads, writes, deny_read, deny_write;
};

constexpr Mode R_DENY_BOTH{"read, deny both", true, false, true, true};
constexpr Mode W_DENY_BOTH{"write, deny both", false, true, true, true};
constexpr Mode RW_DENY_BOTH{"read-write, deny both", true, true, true, true};
constexpr Mode DENY_BOTH[] = {R_DENY_BOTH, W_DENY_BOTH, RW_DENY_BOTH};

// Every access with every sharing mode.
constexpr Mode ALL_MODES[] = {
    R_DENY_BOTH,
    W_DENY_BOTH,
    RW_DENY_BOTH,
    {"read, deny write", true, false, false, true},
    {"write, deny write", false, true, false, true},
    {"read-write, deny write", true, true, false, true},
    {"read, deny read", true, false, true, false},
    {"write, deny read", false, true, true, false},
    {"read-write, deny read", true, true, true, false},
    {"read, deny none", true, false, false, false},
    {"write, deny none", false, true, false, false},
    {"read-write, deny none", true, true, false, false},
};

class ShareRecords : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override {
        char templ[] = "/tmp/zarn-share-XXXXXX";
        const int fd = mkstemp(templ);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path = templ;
    }
    void TearDown() override { ::unlink(path.c_str()); }

    // A descriptor as the layer opens one for this mode: read-write unless
    // the open only reads; for_reading_only gives a read-only descriptor
    // whatever the mode, as the FAT driver's records use.
    int open_for(const Mode& m, bool for_reading_only = false) const {
        return ::open(path.c_str(), (m.writes && !for_reading_only ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    }
    static bool take(int fd, const Mode& m, off_t base = SHARE_BASE) {
        return take_share_records(fd, base, m.reads, m.writes, m.deny_read, m.deny_write);
    }
};

TEST_F(ShareRecords, DenyingBothConflictsWithEveryOtherOpenInEitherOrder) {
    for (bool for_reading_only : {false, true}) {
        for (const Mode& both : DENY_BOTH) {
            for (const Mode& other : ALL_MODES) {
                for (bool both_first : {true, false}) {
                    SCOPED_TRACE(std::string(both.name) + (both_first ? " before " : " after ") + other.name +
                                 (for_reading_only ? ", read-only descriptors" : ""));
                    const Mode& first = both_first ? both : other;
                    const Mode& second = both_first ? other : both;
                    const int a = open_for(first, for_reading_only);
                    const int b = open_for(second, for_reading_only);
                    ASSERT_GE(a, 0);
                    ASSERT_GE(b, 0);
                    EXPECT_TRUE(take(a, first));
                    EXPECT_FALSE(take(b, second));
                    ::close(b);
                    // It was the first open that refused it.
                    ::close(a);
                    const int c = open_for(second, for_reading_only);
                    EXPECT_TRUE(take(c, second));
                    ::close(c);
                }
            }
        }
    }
}

TEST_F(ShareRecords, OtherPairsConflictOnlyWhereOneDeniesWhatTheOtherDoes) {
    struct Case {
        Mode first, second;
        bool shared;
    };
    const Case cases[] = {
        {ALL_MODES[3], ALL_MODES[9], true},    // read deny write, read deny none
        {ALL_MODES[3], ALL_MODES[11], false},  // read deny write, read-write deny none
        {ALL_MODES[9], ALL_MODES[11], true},   // read deny none, read-write deny none
        {ALL_MODES[7], ALL_MODES[10], true},   // write deny read, write deny none
        {ALL_MODES[7], ALL_MODES[9], false},   // write deny read, read deny none
    };
    for (const Case& c : cases) {
        for (bool in_order : {true, false}) {
            const Mode& first = in_order ? c.first : c.second;
            const Mode& second = in_order ? c.second : c.first;
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            const int a = open_for(first), b = open_for(second);
            EXPECT_TRUE(take(a, first));
            EXPECT_EQ(take(b, second), c.shared);
            ::close(b);
            ::close(a);
        }
    }
}

TEST_F(ShareRecords, AnOpenDenyingBothIsSeenAsHeld) {
    for (bool for_reading_only : {false, true}) {
        for (const Mode& both : DENY_BOTH) {
            SCOPED_TRACE(std::string(both.name) + (for_reading_only ? ", read-only descriptor" : ""));
            const int a = open_for(both, for_reading_only);
            const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_FALSE(share_records_held(probe, SHARE_BASE));
            EXPECT_TRUE(take(a, both));
            EXPECT_TRUE(share_records_held(probe, SHARE_BASE));
            EXPECT_FALSE(share_records_held(a, SHARE_BASE));  // its own records are not another's
            ::close(a);
            EXPECT_FALSE(share_records_held(probe, SHARE_BASE));
            ::close(probe);
        }
    }
}

TEST_F(ShareRecords, ObjectsAtOtherPlacesDoNotMeet) {
    // The FAT driver keeps one object's records per place on the image.
    const off_t next = SHARE_BASE + SHARE_RECORD_BYTES;
    for (bool for_reading_only : {false, true}) {
        const int a = open_for(RW_DENY_BOTH, for_reading_only), b = open_for(RW_DENY_BOTH, for_reading_only);
        EXPECT_TRUE(take(a, RW_DENY_BOTH, SHARE_BASE));
        EXPECT_TRUE(take(b, RW_DENY_BOTH, next));
        const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::close(a);
        EXPECT_FALSE(share_records_held(probe, SHARE_BASE));
        EXPECT_TRUE(share_records_held(probe, next));
        ::close(b);
        ::close(probe);
    }
}

TEST_F(ShareRecords, ARecordTakenByAnotherProgramRefusesAnOpenDenyingBoth) {
    // Another program holds one record byte, with a lock of its open or of
    // its process.
    for (int kind : {F_OFD_SETLK, F_SETLK})
    for (off_t byte = 1; byte <= SHARE_RECORD_BYTES; ++byte) {
        SCOPED_TRACE(std::to_string(byte) + (kind == F_SETLK ? ", process lock" : ", open's lock"));
        const int outside = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock fl{};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = SHARE_BASE + byte;
        fl.l_len = 1;
        ASSERT_EQ(::fcntl(outside, kind, &fl), 0);
        const int a = open_for(RW_DENY_BOTH);
        EXPECT_FALSE(take(a, RW_DENY_BOTH));
        ::close(a);
        ::close(outside);
        const int b = open_for(RW_DENY_BOTH);
        EXPECT_TRUE(take(b, RW_DENY_BOTH));
        ::close(b);
    }
}

}  // namespace
