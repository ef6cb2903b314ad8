// Free space and the initial size of an archive file.
#include <gtest/gtest.h>

#include "backup/disk.h"
#include "medium/backend_parts.h"

using namespace backup;

namespace {

// 4194304 units of 512 bytes make 2^31, one more than a signed 32-bit value holds, so the result
// stops at 0x7FFFFFFF; a product cut to 32 bits would come out negative.
TEST(DiskSizes, FreeSpaceIsClampedNeverWrapped) {
    struct {
        ULONG units, sectors, bytes;
        std::int32_t expected;
    } cases[] = {
        {2847, 1, 512, 1457664},
        {0, 8, 512, 0},
        {4194303, 1, 512, 2147483136},        // just below 2 GB
        {4194304, 1, 512, 0x7FFFFFFF},        // exactly 2 GB
        {0x7FFFFFFF, 64, 4096, 0x7FFFFFFF},   // terabytes
    };
    for (const auto& c : cases) EXPECT_EQ(medium::free_bytes(c.units, c.sectors, c.bytes), c.expected) << c.units;
}

// The size is the free space less 8192, as 1457664 gives 1449472, up to 3000000 free bytes; above
// that, or with nothing left over, it is 0.
TEST(DiskSizes, InitialArchiveSizeOnlyOnSmallDisks) {
    struct {
        std::int32_t free;
        std::uint32_t expected;
    } cases[] = {
        {1457664, 1449472}, {3000000, 2991808}, {3000001, 0}, {8192, 0}, {8193, 1}, {0x7FFFFFFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(medium::initial_archive_size(c.free), c.expected) << c.free;
}

}  // namespace
