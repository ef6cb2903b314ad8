// The driver on damaged FAT images: whatever it deletes, cuts or writes,
// another file's clusters keep their bytes, no cluster another table copy
// holds is handed out, a file never shows what a deleted file left, and a
// file whose size outruns its chain gives what the chain holds, then 27.
// The damage is written into a 1.44 MB image that mformat made; fsck.fat
// and mcopy judge the result.
#include "fat_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace {

// The raw bytes of a 1.44 MB floppy image: two 12-bit tables of 9 sectors,
// a root of 224 entries, clusters of one sector from sector 33.
class Floppy144 {
public:
    explicit Floppy144(std::string path) : path_(std::move(path)) {
        std::ifstream in(path_, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }
    void save() const { std::ofstream(path_, std::ios::binary) << bytes_; }

    unsigned entry(int copy, unsigned cluster) const {
        const std::size_t at = TABLE + copy * TABLE_BYTES + cluster + cluster / 2;
        const unsigned v = byte(at) | byte(at + 1) << 8;
        return cluster & 1 ? v >> 4 : v & 0xFFF;
    }
    void set_entry(int copy, unsigned cluster, unsigned value) {
        const std::size_t at = TABLE + copy * TABLE_BYTES + cluster + cluster / 2;
        unsigned v = byte(at) | byte(at + 1) << 8;
        v = cluster & 1 ? (v & 0x000F) | (value << 4) : (v & 0xF000) | value;
        bytes_[at] = static_cast<char>(v & 0xFF);
        bytes_[at + 1] = static_cast<char>(v >> 8);
    }
    void link(unsigned cluster, unsigned next) {
        for (int copy : {0, 1}) set_entry(copy, cluster, next);
    }
    // The root entry of an 8.3 name as mcopy stores it ("A       BIN").
    std::size_t root_entry(const std::string& name11) const {
        for (std::size_t at = ROOT; at < DATA; at += 32)
            if (bytes_.compare(at, 11, name11) == 0) return at;
        ADD_FAILURE() << name11 << " not in the root";
        return ROOT;
    }
    unsigned first_cluster(const std::string& name11) const {
        const std::size_t at = root_entry(name11);
        return byte(at + 26) | byte(at + 27) << 8;
    }
    void set_size(const std::string& name11, unsigned size) {
        const std::size_t at = root_entry(name11);
        for (int i = 0; i < 4; ++i) bytes_[at + 28 + i] = static_cast<char>(size >> (8 * i));
    }
    std::string cluster(unsigned c) const { return bytes_.substr(DATA + (c - 2) * 512, 512); }
    void fill_cluster(unsigned c, const std::string& with) {
        for (std::size_t i = 0; i < 512; ++i) bytes_[DATA + (c - 2) * 512 + i] = with[i % with.size()];
    }
    // Every cluster free in both tables gets the bytes a deleted file left.
    void fill_free(const std::string& with) {
        for (unsigned c = 2; c < 2 + CLUSTERS; ++c)
            if (entry(0, c) == 0 && entry(1, c) == 0) fill_cluster(c, with);
    }

    static constexpr unsigned CLUSTERS = 2847;

private:
    static constexpr std::size_t TABLE = 512, TABLE_BYTES = 9 * 512, ROOT = 19 * 512, DATA = 33 * 512;
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    std::string path_;
    std::string bytes_;
};

const std::string DELETED = "<bytes of a deleted file>";

// Equal bytes, or where they first differ (files here are too long to print).
testing::AssertionResult same(const std::string& got, const std::string& want) {
    if (got == want) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return testing::AssertionFailure() << got.size() << " bytes, " << want.size() << " expected, first difference at "
                                       << at << (got.find(DELETED.substr(0, 12)) != std::string::npos
                                                     ? "; holds bytes of a deleted file"
                                                     : "");
}

}  // namespace

TEST_F(FatTest, DamagedChainsAreNeverMadeWorse) {
    // A.BIN and the user's U.BIN, put one after the other by mcopy; the
    // damage then makes A's chain run into U's clusters.
    struct Case {
        const char* what;
        std::size_t a_bytes;        // what mcopy writes
        unsigned a_size;            // the size A's entry is made to show
        unsigned from, into;        // A's cluster number from and U's cluster number into which it is linked
        std::function<APIRET()> act;
        std::string a_after;        // what A holds afterwards (mcopy), "-" for gone
    };
    const std::string fresh = pattern(700, 77);
    auto shrink = [](const char* name, ULONG size) {
        HFILE h;
        APIRET rc = open_existing(name, &h, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
        if (!rc) rc = DosSetFileSize(h, size);
        if (!rc) rc = DosClose(h);
        return rc;
    };
    const Case cases[] = {
        // A's last cluster runs on into U: the part past A's size is not A's.
        {"run-on, deleted", 1500, 1500, 2, 1, [] { return DosDelete("A:\\A.BIN"); }, "-"},
        {"run-on, replaced", 1500, 1500, 2, 1, [&] { return put("A:\\A.BIN", fresh); }, fresh},
        {"run-on, cut", 1500, 1500, 2, 1, [&] { return shrink("A:\\A.BIN", 600); }, pattern(1500, 1).substr(0, 600)},
        // A's second cluster runs into U's second, within A's size: freeing
        // stops where U's chain joins.
        {"joined within the size, deleted", 1000, 2500, 1, 1, [] { return DosDelete("A:\\A.BIN"); }, "-"},
        {"joined within the size, replaced", 1000, 2500, 1, 1, [&] { return put("A:\\A.BIN", fresh); }, fresh},
    };
    const std::string user = pattern(2500, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = floppy();
        mput(image, "A.BIN", pattern(c.a_bytes, 1));
        mput(image, "U.BIN", user);
        Floppy144 f(image);
        const unsigned a = f.first_cluster("A       BIN"), u = f.first_cluster("U       BIN");
        f.link(a + c.from, u + c.into);
        f.set_size("A       BIN", c.a_size);
        f.fill_free(DELETED);
        f.save();
        ASSERT_NE(fsck_findings(image), "");  // the damage is there

        ASSERT_EQ(c.act(), NO_ERROR);
        // A new file as large as the free space: it takes every cluster
        // the act gave back.
        FSALLOCATE room{};
        ASSERT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &room, sizeof room), NO_ERROR);
        const std::string filler = pattern(room.cUnitAvail * 512, 3);
        ASSERT_EQ(put("A:\\FILL.BIN", filler), NO_ERROR);

        EXPECT_TRUE(same(mread(image, "U.BIN"), user));
        EXPECT_TRUE(same(mread(image, "FILL.BIN"), filler));
        if (std::string(c.a_after) == "-") {
            EXPECT_EQ(names("A:\\A.BIN"), std::vector<std::string>{});
        } else {
            EXPECT_TRUE(same(mread(image, "A.BIN"), c.a_after));
        }
        // What is left for fsck.fat is at most what the damage left: no
        // file shares or loses a cluster it had.
        const std::string findings = fsck_findings(image);
        EXPECT_EQ(findings.find("U.BIN"), std::string::npos) << findings;
        EXPECT_EQ(findings.find("FILL.BIN"), std::string::npos) << findings;
    }
}

TEST_F(FatTest, AClusterHeldByAnyTableCopyIsNeverHandedOut) {
    const std::string image = floppy();
    Floppy144 f(image);
    // Free in the first copy, taken in the second (a write cut short
    // between the copies, or a first copy gone bad).
    const unsigned held = 10;
    f.set_entry(1, held, 0xFFF);
    f.fill_cluster(held, "kept by the second table ");
    f.save();
    const std::string before = f.cluster(held);
    FSALLOCATE room{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &room, sizeof room), NO_ERROR);
    EXPECT_EQ(room.cUnitAvail, Floppy144::CLUSTERS - 1);
    const std::string data = pattern(room.cUnitAvail * 512, 4);
    ASSERT_EQ(put("A:\\ALL.BIN", data), NO_ERROR);
    EXPECT_EQ(put("A:\\MORE.BIN", "x"), ERROR_DISK_FULL);
    Floppy144 after(image);
    EXPECT_EQ(after.cluster(held), before);
    EXPECT_EQ(after.entry(0, held), 0u);
    EXPECT_EQ(after.entry(1, held), 0xFFFu);
    EXPECT_TRUE(same(mread(image, "ALL.BIN"), data));
}

TEST_F(FatTest, ASizeLargerThanTheChainGivesWhatTheChainHoldsThenTheError) {
    const std::string image = floppy();
    const std::string data = pattern(1000, 5);
    mput(image, "SHORT.BIN", data);  // two clusters
    Floppy144 f(image);
    f.set_size("SHORT   BIN", 2500);
    f.save();
    APIRET rc = NO_ERROR;
    EXPECT_TRUE(same(get("A:\\SHORT.BIN", &rc), data + std::string(24, '\0')));  // both clusters, the slack too
    EXPECT_EQ(rc, ERROR_SECTOR_NOT_FOUND);
    // Nothing is written into it; emptying it lets go of the chain.
    HFILE h;
    ASSERT_EQ(open_existing("A:\\SHORT.BIN", &h, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), NO_ERROR);
    ULONG n = 0;
    EXPECT_EQ(DosWrite(h, "x", 1, &n), ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(DosSetFileSize(h, 100), ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(DosSetFileSize(h, 0), NO_ERROR);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(mread(image, "SHORT.BIN"), "");
}

TEST_F(FatTest, AKilledWriteNeverShowsWhatADeletedFileLeft) {
    // Reserved and growing files, killed after each of a few writes: what
    // the entries show is what was written, never the deleted bytes.
    for (int writes = 0; writes < 4; ++writes) {
        SCOPED_TRACE(writes);
        const std::string image = floppy();
        Floppy144 f(image);
        f.fill_free(DELETED);
        f.save();
        const std::string block = pattern(5000, 6);
        const pid_t child = fork();
        if (child == 0) {
            HFILE reserved, growing;
            if (create("A:\\RESERVED.BIN", &reserved, 400000) || create("A:\\GROWING.BIN", &growing)) _exit(1);
            ULONG n;
            ULONG pos;
            for (int i = 0; i < writes; ++i) {
                // The reserved file is written from its middle, the gap
                // left to the zeros of the last close.
                if (DosSetFilePtr(reserved, 20000 * (i + 1), FILE_BEGIN, &pos) ||
                    DosWrite(reserved, block.data(), 5000, &n) || DosWrite(growing, block.data(), 5000, &n))
                    _exit(1);
            }
            _exit(0);  // killed: neither file is closed
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (const char* name : {"RESERVED.BIN", "GROWING.BIN"}) {
            const std::string got = mread(image, name);
            EXPECT_EQ(got.find(DELETED.substr(0, 12)), std::string::npos) << name;
        }
        EXPECT_EQ(mread(image, "GROWING.BIN").size(), writes * 5000u);
        EXPECT_EQ(fsck_findings(image), "");
    }
}

TEST_F(FatTest, AReservedSizeHoldsItsClustersUntilTheFileIsWritten) {
    const std::string image = floppy();
    Floppy144 f(image);
    f.fill_free(DELETED);
    f.save();
    HFILE h;
    const ULONG reserved = (Floppy144::CLUSTERS - 2) * 512;
    ASSERT_EQ(create("A:\\RES.BIN", &h, reserved), NO_ERROR);
    FSALLOCATE room{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &room, sizeof room), NO_ERROR);
    EXPECT_EQ(room.cUnitAvail, 2u);
    // Nothing is taken on the medium yet, but no other file gets it.
    EXPECT_EQ(mread(image, "RES.BIN"), "");
    EXPECT_EQ(put("A:\\OTHER.BIN", pattern(3 * 512, 8)), ERROR_DISK_FULL);
    EXPECT_EQ(put("A:\\OTHER.BIN", pattern(2 * 512, 8)), NO_ERROR);
    ULONG n = 0;
    ASSERT_EQ(DosWrite(h, "abc", 3, &n), NO_ERROR);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    // At the close the rest is taken and zeroed, never the deleted bytes.
    EXPECT_TRUE(same(mread(image, "RES.BIN"), "abc" + std::string(reserved - 3, '\0')));
    EXPECT_TRUE(same(mread(image, "OTHER.BIN"), pattern(2 * 512, 8)));
    EXPECT_EQ(fsck_findings(image), "");
}
