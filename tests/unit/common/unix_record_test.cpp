/*
 * Checks the encoding of a record into one attribute value and its handling inside FEA2LIST byte
 * lists. The first test encodes records, decodes them back and fixes the exact bytes. The second
 * starts from one good encoding and changes a byte or the length, and decoding must fail. The
 * third builds lists with fea2_list, runs append, find, decode and strip over them in that order,
 * and expects the starting list again. No state passes between the tests, so each can run alone.
 */
#include "common/unix_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os2/byte_fields.h"

namespace {

using unix_record::kind;
using unix_record::record;

// A hand-made FEA2LIST of user attributes: (name, value) pairs.
std::vector<std::uint8_t> fea2_list(const std::vector<std::pair<std::string, std::string>>& eas) {
    // The first four bytes are kept for the total length, which is known only once the entries are
    // in.
    std::vector<std::uint8_t> out(4, 0);
    // 0 means no entry yet. It can't be mistaken for a real position, since the first entry starts
    // at 4.
    std::size_t last = 0;
    for (const auto& [name, value] : eas) {
        const std::size_t at = out.size();
        // An entry's link is the distance to the next entry, so it is filled in when that next one
        // begins. The last entry keeps 0, which ends the chain.
        if (last) put_u32(&out[last], static_cast<std::uint32_t>(at - last));
        out.resize(at + 8, 0);
        // Entry header: link at 0, a zero byte at 4, name length at 5, value length at 6. The name
        // length leaves out the NUL that follows the name.
        out[at + 5] = static_cast<std::uint8_t>(name.size());
        put_u16(&out[at + 6], static_cast<std::uint16_t>(value.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.insert(out.end(), value.begin(), value.end());
        // Rounds up to a multiple of 4 so that the next entry is aligned. ("A", "1") at 4 takes 8
        // + 1 + 1 + 1 = 11 bytes and ends at 15, so one zero byte brings the list to 16.
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
        last = at;
    }
    put_u32(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

TEST(UnixRecord, RoundTripOfEveryKindAndTheExactBytes) {
    // The cases take in set-uid and sticky modes, a uid above the signed range, empty names, and a
    // 255-byte owner, the longest that a one-byte length can give.
    const record cases[] = {
        {kind::file, 04755, 0, 0, "root", "root"},
        {kind::directory, 01777, 1234, 5678, "", ""},
        {kind::link, 0777, 0xFFFFFFFEu, 7, std::string(255, 'o'), "g"},
    };
    for (const auto& r : cases) {
        std::uint8_t value[unix_record::MAX_SIZE];
        const std::uint32_t size = unix_record::encode(r, value);
        EXPECT_EQ(size, unix_record::FIXED_SIZE + r.owner.size() + r.group.size());
        record back;
        ASSERT_TRUE(unix_record::decode(value, size, &back));
        EXPECT_EQ(back.what, r.what);
        EXPECT_EQ(back.mode, r.mode);
        EXPECT_EQ(back.uid, r.uid);
        EXPECT_EQ(back.gid, r.gid);
        EXPECT_EQ(back.owner, r.owner);
        EXPECT_EQ(back.group, r.group);
    }
    // The layout, field by field.
    std::uint8_t value[unix_record::MAX_SIZE];
    // Numbers are stored low byte first: 0640 is 0x01A0, hence A0 01. The owner length sits at 14
    // and the group length right after the owner, here at 17, which makes 16 bytes plus the two
    // names.
    const std::uint32_t size = unix_record::encode({kind::link, 0640, 0x01020304, 0x0A0B0C0D, "me", "us"}, value);
    const std::uint8_t expected[] = {1, 2, 0xA0, 0x01, 0, 0, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 2, 'm', 'e', 2, 'u', 's'};
    ASSERT_EQ(size, sizeof expected);
    EXPECT_EQ(0, std::memcmp(value, expected, size));
}

TEST(UnixRecord, DamagedAndOversizedValuesAreRefused) {
    std::uint8_t good[unix_record::MAX_SIZE];
    const std::uint32_t size = unix_record::encode({kind::file, 0600, 1, 2, "ab", "cd"}, good);
    struct damage {
        const char* what;
        std::size_t at;
        std::uint8_t byte;
        std::int32_t size_change;
    };
    // The good value has 20 bytes. Byte 3 set to 0x10 makes the mode 0x1080, above 0xFFF. A group
    // length of 1 ends the record at 19, one short. The last three rows write the 1 that byte 0
    // already holds, so only their size differs.
    const damage cases[] = {
        {"another version", 0, 2, 0},
        {"unknown kind", 1, 3, 0},
        {"mode beyond 07777", 3, 0x10, 0},
        {"owner length past the end", 14, 200, 0},
        {"group length short of the end", 17, 1, 0},
        {"cut short", 0, 1, -1},
        {"trailing byte", 0, 1, +1},
        {"too short for the fixed fields", 0, 1, -8},
    };
    for (const auto& d : cases) {
        // The spare zero bytes keep the read inside the array when the size is one larger.
        std::uint8_t v[unix_record::MAX_SIZE + 16] = {};
        std::memcpy(v, good, size);
        v[d.at] = d.byte;
        record out;
        EXPECT_FALSE(unix_record::decode(v, static_cast<std::uint32_t>(static_cast<std::int32_t>(size) + d.size_change), &out))
            << d.what;
    }
    std::vector<std::uint8_t> big(unix_record::MAX_SIZE + 1, 0);
    big[0] = 1;
    big[14] = 255;
    // With an owner of 255 bytes from 15 on, the group length is at 15 + 255 = 270.
    big[270] = 255;  // lengths that add up to one byte more than the largest record
    record out;
    EXPECT_FALSE(unix_record::decode(big.data(), static_cast<std::uint32_t>(big.size()), &out));
}

TEST(UnixRecord, AppendFindAndStripInLists) {
    const record r{kind::file, 0750, 1000, 100, "me", "staff"};
    const std::vector<std::vector<std::pair<std::string, std::string>>> lists = {
        {},
        {{".TYPE", "Plain Text"}},
        {{".LONGNAME", "x"}, {"A", std::string(300, 'v')}, {"B", ""}},
    };
    for (const auto& eas : lists) {
        const auto plain = fea2_list(eas);
        std::vector<std::uint8_t> out(plain.size() + unix_record::appended_room());
        const std::uint32_t length = unix_record::append(plain.data(), r, out.data());
        EXPECT_EQ(length % 4, 0u);
        EXPECT_EQ(get_u32(out.data()), length);
        EXPECT_FALSE(unix_record::find(plain.data(), static_cast<std::uint32_t>(plain.size())).present);
        const auto f = unix_record::find(out.data(), length);
        ASSERT_TRUE(f.present) << eas.size();
        record back;
        ASSERT_TRUE(unix_record::decode(f.value, f.size, &back));
        EXPECT_EQ(back.mode, 0750u);
        EXPECT_EQ(back.group, "staff");
        // Stripped, the list is the one given, byte for byte.
        const std::uint32_t stripped = unix_record::strip(out.data(), length);
        ASSERT_EQ(stripped, plain.size());
        EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), plain.size()));
    }
    // In the middle of a list, the entries after it move down and stay linked.
    auto list = fea2_list({{"A", "1"}, {"os2.unix", "xx"}, {"C", "333"}});
    const auto without = fea2_list({{"A", "1"}, {"C", "333"}});
    // The entries take 12, 20 and 16 bytes, so 52 becomes 32. The value "xx" is no valid record,
    // so the entry must be matched by its name.
    EXPECT_EQ(unix_record::strip(list.data(), static_cast<std::uint32_t>(list.size())), without.size());
    EXPECT_EQ(0, std::memcmp(list.data(), without.data(), without.size()));
    // A broken chain finds nothing and strips nothing.
    auto broken = fea2_list({{"A", "1"}, {"os2.unix", "xx"}});
    // The true link is 12. A link of 3 would land inside the first entry's own header.
    put_u32(&broken[4], 3);
    EXPECT_FALSE(unix_record::find(broken.data(), static_cast<std::uint32_t>(broken.size())).present);
    EXPECT_EQ(unix_record::strip(broken.data(), static_cast<std::uint32_t>(broken.size())), broken.size());
}

}  // namespace
