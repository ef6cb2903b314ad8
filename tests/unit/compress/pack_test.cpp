// Byte-run packing and unpacking: the token table, the pay rule, damaged
// packed content.
#include <gtest/gtest.h>

#include "compress/pack.h"
#include "compress/unpack.h"
#include "reference_pack.h"
#include "test_records.h"

namespace {

// One row of the token table, read in both directions: packing content must give packed, and
// unpacking packed must give content. The name goes into SCOPED_TRACE, so a failure inside the
// loops shows which row it came from.
struct pack_case {
    const char* name;
    bytes content;
    bytes packed;
};

// Takes a by value and appends to that copy, so a table row passed in stays unchanged for the next
// test that reads it.
bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The static table is built on the first call and shared by the pack and unpack tests. A count
// byte holds run length minus one, so a run is cut after 256 bytes and the rest is coded as a run
// of its own: 257 leaves one literal, 258 leaves two, 259 leaves three and earns a second token.
// In the same way 300 markers split into 256 (0xFF) and 44 (0x2B).
const std::vector<pack_case>& token_cases() {
    static const std::vector<pack_case> cases = {
        {"100 A", repeated(100, 'A'), {0x41, 0x90, 0x63}},
        {"two markers", repeated(2, 0x90), {0x90, 0x01, 0x01}},
        {"300 markers", repeated(300, 0x90), {0x90, 0x01, 0xFF, 0x90, 0x01, 0x2B}},
        {"one marker", {0x90}, {0x90, 0x00}},
        {"three markers", repeated(3, 0x90), {0x90, 0x01, 0x02}},
        {"run of two written twice", {'a', 'a', 'b'}, {'a', 'a', 'b'}},
        {"run of three", {'a', 'a', 'a'}, {'a', 0x90, 0x02}},
        {"run of 256", repeated(256, 0), {0x00, 0x90, 0xFF}},
        {"run of 257", repeated(257, 0), {0x00, 0x90, 0xFF, 0x00}},
        {"run of 258", repeated(258, 7), {0x07, 0x90, 0xFF, 0x07, 0x07}},
        {"run of 259", repeated(259, 7), {0x07, 0x90, 0xFF, 0x07, 0x90, 0x02}},
        {"marker then run", concat({0x90}, repeated(5, 'z')), {0x90, 0x00, 'z', 0x90, 0x04}},
        {"run then marker", concat(repeated(5, 'z'), {0x90}), {'z', 0x90, 0x04, 0x90, 0x00}},
        {"8186 A", repeated(8186, 'A'), [] {
             bytes b;
             for (int i = 0; i < 31; ++i) b.insert(b.end(), {0x41, 0x90, 0xFF});
             // The 31 full runs cover 31 * 256 = 7936 bytes; the last 250 are written with count
             // 249, which is 0xF9.
             b.insert(b.end(), {0x41, 0x90, 0xF9});
             return b;
         }()},
    };
    return cases;
}

TEST(Pack, TokensFollowTheTable) {
    for (const auto& c : token_cases()) {
        SCOPED_TRACE(c.name);
        // Holds the reference packer to the hand-written tokens first, because later tests use its
        // output as the expected value.
        EXPECT_EQ(reference_pack(c.content), c.packed);
        // Pad with plain text so that the record pays, then check the tokens.
        const bool long_enough = c.content.size() > 1000;
        // The tail shrinks from 20 bytes to 3, which outweighs the growth of a short row: one
        // marker plus tail goes from 21 bytes to 5. The 8186-byte row already fills the payload,
        // so a tail there would make element_of abort. No row ends in q, so the tail stays a run
        // of its own.
        const bytes tail = long_enough ? bytes{} : repeated(20, 'q');  // q 0x90 0x13
        element in = make_record(REC_STORED, concat(c.content, tail));
        element out;
        ASSERT_TRUE(pack_record(in.ptr(), out.ptr()));
        EXPECT_EQ(payload_of(out.ptr()), long_enough ? c.packed : concat(c.packed, {'q', 0x90, 0x13}));
        EXPECT_EQ(record::type(out.ptr()), REC_STORED);  // the caller sets the type
        EXPECT_EQ(record::crc(out.ptr()), 0x1234);
    }
}

TEST(Unpack, TokensComeBack) {
    for (const auto& c : token_cases()) {
        SCOPED_TRACE(c.name);
        // No padding here: unpacking has no pay rule, and a row such as the single marker is
        // longer packed than plain.
        element in = make_record(REC_PACKED, c.packed);
        element out;
        ASSERT_TRUE(unpack_record(in.ptr(), out.ptr()));
        EXPECT_EQ(payload_of(out.ptr()), c.content);
    }
}

TEST(Pack, HeaderRecordKeepsEntryHeaderAndName) {
    const bytes content = repeated(500, 'x');
    element in = make_header_record(REC_STORED, "C:\\WORK\\A.TXT", content);
    element out;
    ASSERT_TRUE(pack_record(in.ptr(), out.ptr()));
    const bytes head = make_head("C:\\WORK\\A.TXT");
    const bytes payload = payload_of(out.ptr());
    // Guards the std::equal below, which reads head.size() bytes from payload without checking its
    // end.
    ASSERT_GE(payload.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), payload.begin()));
    EXPECT_EQ(content_of(out.ptr(), head.size()), reference_pack(content));
    EXPECT_TRUE(record::entry_start(out.ptr()));
}

// Pays exactly when head + packed content is at least 4 bytes shorter.
TEST(Pack, PaysOnlyWhenFourBytesShorter) {
    // The cases sit on both sides of the limit: 7 equal bytes become 3 and save 4, while 6 become
    // 3 and save only 3.
    struct pay_case {
        const char* name;
        bytes content;
        bool pays;
    };
    const std::vector<pay_case> cases = {
        {"7 equal bytes -> 3", repeated(7, 'a'), true},
        {"6 equal bytes -> 3", repeated(6, 'a'), false},
        {"a run of markers packs", repeated(50, 0x90), true},
        {"random stays", random_bytes(4000, 1), false},
        {"one byte", {'a'}, false},
        {"no content", {}, false},
        {"alternating markers", [] {
             // Each lone marker needs a second byte, so these 800 bytes would pack to 1200.
             bytes b;
             for (int i = 0; i < 400; ++i) b.insert(b.end(), {0x90, 'k'});
             return b;
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        element in = make_record(REC_STORED, c.content);
        // Copies the whole buffer, so a write into the filler beyond the payload would show up
        // too.
        const bytes before(in.data.begin(), in.data.end());
        element out;
        EXPECT_EQ(pack_record(in.ptr(), out.ptr()), c.pays);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), in.data.begin()));  // input untouched
    }
}

TEST(Pack, IsolatedMarkersNeverPay) {
    for (std::size_t n : {1u, 2u, 10u, 1000u, 4093u}) {
        bytes content;
        // Appends n pairs, twice the bytes needed; the resize below cuts them to n, so an odd n
        // ends on a marker.
        for (std::size_t i = 0; i < n; ++i) content.insert(content.end(), {0x90, static_cast<std::uint8_t>('a' + i % 3)});
        content.resize(n);
        element in = make_record(REC_STORED, content);
        element out;
        EXPECT_FALSE(pack_record(in.ptr(), out.ptr())) << n;
    }
}

// The pay rule on every boundary: compare against the plain packer.
TEST(Pack, AgreesWithPlainPackerOnManyRecords) {
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        // The multiplication wraps at 32 bits and scatters the lengths over 1 to MAX_PAYLOAD; seed
        // 0 gives length 1.
        const std::size_t length = 1 + (seed * 2654435761u) % MAX_PAYLOAD;
        bytes content = seed % 3 == 0 ? sample_runs(length, seed)
                        : seed % 3 == 1 ? sample_text(length, seed)
                                        : random_bytes(length, seed);
        // Every seventh seed replaces the chosen content with a single repeated byte, keeping the
        // length.
        if (seed % 7 == 0) content.assign(length, static_cast<std::uint8_t>(seed));
        element in = make_record(REC_STORED, content);
        element out;
        const bytes expected = reference_pack(content);
        // Adding 4 on the left avoids a subtraction that would wrap when the packed form is longer
        // than the content.
        const bool pays = expected.size() + 4 <= content.size();
        ASSERT_EQ(pack_record(in.ptr(), out.ptr()), pays) << seed;
        if (pays) {
            ASSERT_EQ(payload_of(out.ptr()), expected) << seed;
        }
    }
}

TEST(Unpack, DamagedContentFails) {
    struct bad_case {
        const char* name;
        bytes packed;
    };
    // The first two rows stop where another byte must follow. The other two are only 99 bytes long
    // but stand for 33 * 256 = 8448 bytes; the 32nd run already reaches 8192, past the limit of
    // 8186.
    const std::vector<bad_case> cases = {
        {"ends in the marker", {'a', 'b', 0x90}},
        {"ends after count 1", {0x90, 0x01}},
        {"repeat past the payload limit", [] {
             bytes b;
             for (int i = 0; i < 33; ++i) b.insert(b.end(), {0x41, 0x90, 0xFF});
             return b;
         }()},
        {"marker run past the limit", [] {
             bytes b;
             for (int i = 0; i < 33; ++i) b.insert(b.end(), {0x90, 0x01, 0xFF});
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        element in = make_record(REC_PACKED, c.packed);
        element out;
        EXPECT_FALSE(unpack_record(in.ptr(), out.ptr()));
    }
}

TEST(Unpack, ExactlyFullPayloadIsAccepted) {
    bytes packed;
    for (int i = 0; i < 31; ++i) packed.insert(packed.end(), {0x41, 0x90, 0xFF});
    packed.insert(packed.end(), {0x41, 0x90, 0xF9});  // 8186 bytes in all
    element in = make_record(REC_PACKED, packed);
    element out;
    ASSERT_TRUE(unpack_record(in.ptr(), out.ptr()));
    EXPECT_EQ(record::payload_length(out.ptr()), MAX_PAYLOAD);
    // The last run grows from 250 to 251 bytes, so the total becomes 8187.
    packed.back() = 0xFA;  // one byte more
    in = make_record(REC_PACKED, packed);
    EXPECT_FALSE(unpack_record(in.ptr(), out.ptr()));
}

// Forms the packer never writes but the format defines.
TEST(Unpack, ReaderOnlyForms) {
    struct form_case {
        const char* name;
        bytes packed;
        bytes plain;
    };
    // A repeat adds as many copies as its count says. Its byte starts out as the marker and is not
    // changed by a single 0x90 0x00, so the second row repeats the a; a marker run does set it, so
    // 2 markers plus 2 copies give 4.
    const std::vector<form_case> cases = {
        {"repeat at start repeats the marker", {0x90, 0x03}, repeated(3, 0x90)},
        {"repeat after single marker repeats the byte before", {'a', 0x90, 0x00, 0x90, 0x02}, {'a', 0x90, 'a', 'a'}},
        {"marker run of one more zero", {0x90, 0x01, 0x00}, {0x90}},
        {"repeat after marker run", {0x90, 0x01, 0x01, 0x90, 0x02}, repeated(4, 0x90)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        element in = make_record(REC_PACKED, c.packed);
        element out;
        ASSERT_TRUE(unpack_record(in.ptr(), out.ptr()));
        EXPECT_EQ(payload_of(out.ptr()), c.plain);
    }
}

TEST(Unpack, HeadPartThatDoesNotFitFails) {
    // The content is one plain literal that unpacks to itself, so the failures below come from the
    // head part.
    element in = make_header_record(REC_PACKED, "NAME", {'a'});
    entry::set_name_length(record::payload(in.ptr()), 200);  // beyond the payload
    element out;
    EXPECT_FALSE(unpack_record(in.ptr(), out.ptr()));
    record::set_length(in.ptr(), 10, true);  // shorter than an entry header
    EXPECT_FALSE(unpack_record(in.ptr(), out.ptr()));
}

}  // namespace
