// The LZW coder: worked examples, width growth, the pay rule, and the same
// bytes as the documented table-and-probe algorithm on many records.
#include <gtest/gtest.h>

#include "compress/lzw_encode.h"
#include "compress/pack.h"
#include "reference_lzw.h"
#include "test_records.h"

namespace {

class Compress : public ::testing::Test {
protected:
    std::unique_ptr<compress_state> state = create_compress_state();
};

// The pay rule: the complete bytes written when the last code went out must
// stay below 90 percent of the input payload (integer arithmetic).
bool reference_pays(const reference_stream& s, std::size_t head, std::size_t length) {
    return head + s.bytes_after_last_code < length * 90 / 100;
}

TEST_F(Compress, WorkedExample) {
    element in = make_record(REC_STORED, text_of("ABABABA"));
    element out;
    ASSERT_TRUE(compress_record(*state, in.ptr(), out.ptr()));
    EXPECT_EQ(payload_of(out.ptr()), (bytes{0x00, 0x41, 0x84, 0x00, 0x14, 0x08}));
    EXPECT_EQ(reference_compress(text_of("ABABABA")).codes, (std::vector<std::uint32_t>{65, 66, 256, 258}));
    EXPECT_EQ(record::crc(out.ptr()), 0x1234);  // the header is copied; the caller sets the CRC
}

TEST_F(Compress, ShortContentNeverPays) {
    // 00 b 00 is three bytes for one: never within 90 percent.
    for (const bytes& content : {bytes{'b'}, bytes{'a', 'b'}, bytes{}}) {
        element in = make_record(REC_STORED, content);
        element out;
        EXPECT_FALSE(compress_record(*state, in.ptr(), out.ptr())) << content.size();
    }
    EXPECT_EQ(reference_compress(bytes{'b'}).bytes, (bytes{0x00, 'b', 0x00}));
    element header = make_header_record(REC_STORED, "C:\\X", {'b'});
    element out;
    EXPECT_FALSE(compress_record(*state, header.ptr(), out.ptr()));
}

TEST_F(Compress, FullRecordOfOneBytePacksThenCompresses) {
    element in = make_record(REC_STORED, repeated(MAX_PAYLOAD, 'A'));
    element packed, compressed;
    ASSERT_TRUE(pack_record(in.ptr(), packed.ptr()));
    EXPECT_EQ(record::payload_length(packed.ptr()), 96);
    ASSERT_TRUE(compress_record(*state, packed.ptr(), compressed.ptr()));
    EXPECT_EQ(record::payload_length(compressed.ptr()), 28);
    EXPECT_EQ(payload_of(compressed.ptr()), reference_compress(payload_of(packed.ptr())).bytes);
}

TEST_F(Compress, RandomBytesNeitherPackNorCompress) {
    element in = make_record(REC_STORED, random_bytes(MAX_PAYLOAD, 42));
    element out;
    EXPECT_FALSE(pack_record(in.ptr(), out.ptr()));
    EXPECT_FALSE(compress_record(*state, in.ptr(), out.ptr()));
}

TEST_F(Compress, HeaderRecordKeepsEntryHeaderAndName) {
    const bytes content = sample_text(3000, 5);
    element in = make_header_record(REC_STORED, "C:\\DOCS\\NOTES.TXT", content);
    element out;
    ASSERT_TRUE(compress_record(*state, in.ptr(), out.ptr()));
    const bytes head = make_head("C:\\DOCS\\NOTES.TXT");
    const bytes payload = payload_of(out.ptr());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), payload.begin()));
    EXPECT_EQ(content_of(out.ptr(), head.size()), reference_compress(content).bytes);
    EXPECT_TRUE(record::entry_start(out.ptr()));
}

// Reads `width` bits at bit offset `at` of `s`, least significant first.
std::uint32_t bits_at(const bytes& s, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i, ++at) v |= ((s.at(at / 8) >> (at % 8)) & 1u) << i;
    return v;
}

TEST_F(Compress, WidthGrowsAfterThe257thCodeOnAByteBoundary) {
    const bytes content = sample_text(MAX_PAYLOAD, 9);
    element in = make_record(REC_STORED, content);
    element out;
    ASSERT_TRUE(compress_record(*state, in.ptr(), out.ptr()));
    const bytes stream = payload_of(out.ptr());
    const reference_stream ref = reference_compress(content);
    ASSERT_GT(ref.codes.size(), 600u);
    // Codes 1 to 257 take 9 bits each after the first byte (bits 8 onwards).
    EXPECT_EQ(bits_at(stream, 8 + 256 * 9, 9), ref.codes[256]);
    const std::size_t after_257 = 8 + 257 * 9;  // 2321: not on a byte boundary
    ASSERT_NE(after_257 % 8, 0u);
    EXPECT_EQ(bits_at(stream, after_257, 8 - after_257 % 8), 0u);  // padding
    const std::size_t code_258 = (after_257 + 7) / 8 * 8;
    EXPECT_EQ(bits_at(stream, code_258, 10), ref.codes[257]);
    EXPECT_EQ(bits_at(stream, code_258 + 10, 10), ref.codes[258]);
    EXPECT_EQ(stream, ref.bytes);
}

struct generated {
    const char* kind;
    bytes (*make)(std::size_t, std::uint32_t);
};

bytes make_constant(std::size_t n, std::uint32_t seed) { return repeated(n, static_cast<std::uint8_t>(seed)); }
bytes make_two_letters(std::size_t n, std::uint32_t seed) {
    bytes b = random_bytes(n, seed);
    for (auto& x : b) x = static_cast<std::uint8_t>('a' + (x & 1));
    return b;
}

const generated generators[] = {
    {"text", sample_text}, {"runs", sample_runs}, {"random", random_bytes},
    {"constant", make_constant}, {"two letters", make_two_letters},
};

// Same bytes and the same pay decision as the documented algorithm, across
// content kinds and lengths, and with the table reused between records.
TEST_F(Compress, SameBytesAsDocumentedAlgorithm) {
    std::uint32_t seed = 1;
    for (const auto& g : generators) {
        for (std::size_t length : {1u, 2u, 3u, 10u, 11u, 100u, 511u, 512u, 2047u, 4096u, 8000u, 8185u, 8186u}) {
            for (bool header : {false, true}) {
                SCOPED_TRACE(std::string(g.kind) + " " + std::to_string(length) + (header ? " header" : ""));
                const std::string name = "C:\\SOME\\PATH\\F" + std::to_string(length);
                const std::size_t head = header ? make_head(name).size() : 0;
                if (head + length > MAX_PAYLOAD) continue;
                const bytes content = g.make(length, ++seed);
                element in = header ? make_header_record(REC_STORED, name, content) : make_record(REC_STORED, content);
                element out;
                const reference_stream ref = reference_compress(content);
                const bool pays = reference_pays(ref, head, head + length);
                ASSERT_EQ(compress_record(*state, in.ptr(), out.ptr()), pays);
                if (pays) {
                    ASSERT_EQ(content_of(out.ptr(), head), ref.bytes);
                    ASSERT_EQ(record::payload_length(out.ptr()), head + ref.bytes.size());
                }
            }
        }
    }
}

// Lengths around the 90 percent limit: the decision flips exactly where the
// documented test puts it.
TEST_F(Compress, PayRuleAtTheLimit) {
    int pays = 0, fails = 0;
    for (std::uint32_t letters : {4u, 8u, 16u}) {
        for (std::size_t length = 20; length < 400; length += 3) {
            bytes content = random_bytes(length, static_cast<std::uint32_t>(length));
            for (auto& x : content) x = static_cast<std::uint8_t>('a' + x % letters);
            element in = make_record(REC_STORED, content);
            element out;
            const bool expected = reference_pays(reference_compress(content), 0, length);
            ASSERT_EQ(compress_record(*state, in.ptr(), out.ptr()), expected) << length;
            (expected ? pays : fails) += 1;
        }
    }
    EXPECT_GT(pays, 0);  // the cases cross the limit
    EXPECT_GT(fails, 0);
}

// Strings of the record before must never be found in the next: records
// that share strings, one after the other on the same state.
TEST_F(Compress, NewDictionaryForEveryRecord) {
    const bytes shared = sample_text(4000, 77);
    for (std::uint32_t k = 0; k < 6; ++k) {
        bytes content = shared;
        content.resize(2000 + 300 * k);
        const bytes tail = k % 2 ? sample_runs(1000, k) : sample_text(1000, k);
        content.insert(content.end(), tail.begin(), tail.end());
        element in = make_record(REC_STORED, content);
        element out;
        ASSERT_TRUE(compress_record(*state, in.ptr(), out.ptr())) << k;
        EXPECT_EQ(payload_of(out.ptr()), reference_compress(content).bytes) << k;
    }
}

// Small records clear only the hash slots they took: record after record
// of a few hundred bytes sharing their longer strings (the files of a tree
// of small files), each coded as on a fresh dictionary, also after one
// that did not pay.
TEST_F(Compress, SmallRecordsLeaveNoLongerStrings) {
    const bytes shared = sample_text(600, 31);
    for (std::uint32_t k = 0; k < 40; ++k) {
        bytes content(shared.begin() + k * 7, shared.begin() + 200 + k * 9);
        if (k % 5 == 4) {
            element noise = make_record(REC_STORED, random_bytes(150, k));
            element out;
            ASSERT_FALSE(compress_record(*state, noise.ptr(), out.ptr())) << k;
        }
        element in = make_record(REC_STORED, content);
        element out;
        const reference_stream ref = reference_compress(content);
        ASSERT_EQ(compress_record(*state, in.ptr(), out.ptr()), reference_pays(ref, 0, content.size())) << k;
        if (reference_pays(ref, 0, content.size())) {
            EXPECT_EQ(payload_of(out.ptr()), ref.bytes) << k;
        }
    }
}

// Two-byte strings live in a direct table that a record clears behind
// itself, also when it stops because compression does not pay: the strings
// of a failed record must not be found in the next one.
TEST_F(Compress, FailedRecordLeavesNoStrings) {
    const bytes noise = random_bytes(MAX_PAYLOAD, 4242);
    for (int round = 0; round < 3; ++round) {
        element failing = make_record(REC_STORED, noise);
        element out;
        ASSERT_FALSE(compress_record(*state, failing.ptr(), out.ptr()));
        bytes content(noise.begin(), noise.begin() + 600);
        const bytes text = sample_text(3000, 11 + round);
        content.insert(content.end(), text.begin(), text.end());
        element in = make_record(REC_STORED, content);
        ASSERT_TRUE(compress_record(*state, in.ptr(), out.ptr())) << round;
        EXPECT_EQ(payload_of(out.ptr()), reference_compress(content).bytes) << round;
    }
}

// The corners of the direct table (pairs of 0x00 and of 0xFF) and strings
// that grow from them, record after record on the same state.
TEST_F(Compress, DirectTableCorners) {
    for (std::uint8_t low : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        for (std::uint8_t high : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            bytes content;
            for (int k = 0; k < 400; ++k) {
                content.push_back(low);
                content.push_back(high);
                if (k % 7 == 0) content.push_back(static_cast<std::uint8_t>(k));
                if (k % 5 == 0) content.insert(content.end(), static_cast<std::size_t>(k % 9), high);
            }
            element in = make_record(REC_STORED, content);
            element out;
            const reference_stream ref = reference_compress(content);
            ASSERT_EQ(compress_record(*state, in.ptr(), out.ptr()), reference_pays(ref, 0, content.size()));
            EXPECT_EQ(payload_of(out.ptr()), ref.bytes) << int{low} << " " << int{high};
        }
    }
}

TEST_F(Compress, InputIsNotChanged) {
    element in = make_header_record(REC_STORED, "C:\\A", sample_text(5000, 3));
    const element before = in;
    element out;
    ASSERT_TRUE(compress_record(*state, in.ptr(), out.ptr()));
    EXPECT_EQ(in.data, before.data);
}

}  // namespace
