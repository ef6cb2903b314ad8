// The decoder: worked examples, record types, failures, and records that
// continue the dictionary of the record decoded before them.
#include <gtest/gtest.h>

#include <optional>

#include "compress/decode_record.h"
#include "reference_lzw.h"
#include "test_records.h"

namespace {

class Decode : public ::testing::Test {
protected:
    std::unique_ptr<decoder_state> state = create_decoder_state();

    // Decodes a continuation record of `type` with `stored` content; the
    // plain content, or nullopt on failure.
    std::optional<bytes> decode(std::uint8_t type, const bytes& stored) {
        record_buffer = make_record(type, stored);
        const std::uint8_t* plain = decode_record(*state, record_buffer.ptr());
        if (plain == nullptr) return std::nullopt;
        EXPECT_EQ(record::type(plain), REC_STORED);
        return payload_of(plain);
    }
    element record_buffer;
};

TEST_F(Decode, WorkedExamples) {
    struct example {
        const char* name;
        std::uint8_t type;
        bytes stored;
        bytes plain;
    };
    const std::vector<example> examples = {
        {"ABABABA", REC_COMPRESSED, {0x00, 0x41, 0x84, 0x00, 0x14, 0x08}, text_of("ABABABA")},
        {"one byte", REC_COMPRESSED, {0x00, 'b', 0x00}, {'b'}},
        {"100 A", REC_PACKED, {0x41, 0x90, 0x63}, repeated(100, 'A')},
        {"single marker", REC_PACKED, {0x90, 0x00}, {0x90}},
        {"two markers", REC_PACKED, {0x90, 0x01, 0x01}, repeated(2, 0x90)},
        {"300 markers", REC_PACKED, {0x90, 0x01, 0xFF, 0x90, 0x01, 0x2B}, repeated(300, 0x90)},
        // 'y': the compressed form of the packed bytes 41 90 63.
        {"packed then compressed", REC_PACKED_COMPRESSED, reference_compress({0x41, 0x90, 0x63}).bytes,
         repeated(100, 'A')},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(decode(e.type, e.stored), e.plain);
    }
}

TEST_F(Decode, TypesThatPassUnchanged) {
    for (std::uint8_t type : {REC_STORED, REC_DIR, REC_EMPTY_FILE, REC_DIR_EA}) {
        element r = make_header_record(type, "C:\\DIR", {4, 0, 0, 0});
        const element before = r;
        EXPECT_EQ(decode_record(*state, r.ptr()), r.ptr());
        EXPECT_EQ(r.data, before.data) << type;
    }
}

TEST_F(Decode, OtherTypesYieldNone) {
    for (std::uint8_t type : {REC_END, REC_APPENDED, REC_PASSWORD, std::uint8_t{0x07}, std::uint8_t{'1'},
                              std::uint8_t{'5'}, std::uint8_t{'D'}, std::uint8_t{'z'}, std::uint8_t{0xFF}}) {
        EXPECT_EQ(decode(type, {0x00, 0x41, 0x00}), std::nullopt) << int(type);
    }
}

TEST_F(Decode, HeaderRecordKeepsHeadAndRecordHeader) {
    const std::string name = "C:\\WORK\\A.TXT";
    const bytes content = text_of("EA..ABABABA");
    for (std::uint8_t type : {REC_COMPRESSED, REC_PACKED, REC_PACKED_COMPRESSED}) {
        const bytes packed_content = {'E', 'A', '.', '.', 'A', 'B', 'A', 'B', 'A', 'B', 'A'};  // nothing to pack
        bytes stored = type == REC_PACKED ? packed_content : reference_compress(packed_content).bytes;
        element r = make_header_record(type, name, stored);
        record::set_crc(r.ptr(), 0xA55A);
        const std::uint8_t* plain = decode_record(*state, r.ptr());
        ASSERT_NE(plain, nullptr) << type;
        const bytes head = make_head(name);
        const bytes payload = payload_of(plain);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), payload.begin()));
        EXPECT_EQ(content_of(plain, head.size()), content);
        EXPECT_TRUE(record::entry_start(plain));
        EXPECT_EQ(record::crc(plain), 0xA55A);  // still the stored form's CRC
        EXPECT_EQ(record::marker(plain), RECORD_MARKER);
        EXPECT_EQ(record::type(plain), REC_STORED);
        // 'y' comes back in the buffer passed in, 'n' and 'x' in the decoder's.
        EXPECT_EQ(plain == r.ptr(), type == REC_PACKED_COMPRESSED);
    }
}

TEST_F(Decode, BadCompressedContentFails) {
    struct bad {
        const char* name;
        bytes stored;
    };
    const std::vector<bad> cases = {
        {"empty", {}},
        {"first byte 8", {0x08, 0x41, 0x84, 0x00, 0x14, 0x08}},
        {"first byte 17", {0x11, 0x41, 0x84, 0x00, 0x14, 0x08}},
        {"first byte 1", {0x01, 0x41, 0x00}},
        {"first byte 255", {0xFF, 0x41, 0x00}},
        {"no complete code", {0x00, 0x41}},
        {"only the first byte", {0x00}},
        {"first code not a byte", {0x00, 0x00, 0x01}},                // 256 before any entry
        {"code beyond the next entry", {0x00, 0x41, 0x04, 0x02}},     // 65, then 258 with next 256
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(REC_COMPRESSED, c.stored), std::nullopt);
        EXPECT_EQ(decode(REC_PACKED_COMPRESSED, c.stored), std::nullopt);
    }
}

TEST_F(Decode, OutputBeyondTheRecordFails) {
    // 9000 bytes of 'A' compress to few codes; the output would pass 8186.
    EXPECT_EQ(decode(REC_COMPRESSED, reference_compress(repeated(9000, 'A')).bytes), std::nullopt);
    const auto full = decode(REC_COMPRESSED, reference_compress(repeated(MAX_PAYLOAD, 'A')).bytes);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), std::size_t{MAX_PAYLOAD});
    // A head part of 30 bytes leaves room for 8156 decoded bytes only.
    element r = make_header_record(REC_COMPRESSED, "C:\\ABCDEFGHIJK",
                                   reference_compress(repeated(MAX_PAYLOAD - 30 + 1, 'A')).bytes);
    EXPECT_EQ(decode_record(*state, r.ptr()), nullptr);
    // A 'y' record whose packed form would unpack past the limit.
    bytes packed;
    for (int i = 0; i < 33; ++i) packed.insert(packed.end(), {0x41, 0x90, 0xFF});
    EXPECT_EQ(decode(REC_PACKED_COMPRESSED, reference_compress(packed).bytes), std::nullopt);
}

TEST_F(Decode, PayloadLengthAboveLimitFails) {
    element r = make_record(REC_STORED, {1, 2, 3});
    record::set_length(r.ptr(), MAX_PAYLOAD + 1, false);
    EXPECT_EQ(decode_record(*state, r.ptr()), nullptr);
    record::set_type(r.ptr(), REC_PACKED);
    EXPECT_EQ(decode_record(*state, r.ptr()), nullptr);
}

TEST_F(Decode, ManyCodesAcrossWidths) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const bytes content = sample_text(MAX_PAYLOAD, seed);
        const reference_stream s = reference_compress(content);
        ASSERT_GT(s.codes.size(), 1024u);  // 9, 10 and 11 bits
        EXPECT_EQ(decode(REC_COMPRESSED, s.bytes), content);
    }
}

// A record that starts with the code width continues the dictionary the
// record before it left, in the fast (ordered) form.
TEST_F(Decode, ContinuesTheDictionary) {
    continuing_encoder enc;
    const std::vector<bytes> contents = {sample_text(3000, 1), sample_text(3000, 2), text_of("backup floppy record"),
                                         sample_text(MAX_PAYLOAD, 3), sample_runs(2000, 4)};
    for (std::size_t k = 0; k < contents.size(); ++k) {
        const reference_stream s = enc.encode(contents[k], k > 0);
        if (k > 0) {
            EXPECT_GE(s.bytes[0], 9);
            EXPECT_LE(s.bytes[0], 16);
        }
        EXPECT_EQ(decode(REC_COMPRESSED, s.bytes), contents[k]) << k;
    }
    // The same stream after a new dictionary means something else.
    continuing_encoder fresh;
    const reference_stream first = fresh.encode(contents[0], false);
    const reference_stream second = fresh.encode(contents[1], true);
    ASSERT_EQ(decode(REC_COMPRESSED, first.bytes), contents[0]);
    ASSERT_EQ(decode(REC_COMPRESSED, second.bytes), contents[1]);
    EXPECT_NE(decode(REC_COMPRESSED, reference_compress(contents[2]).bytes), std::nullopt);  // resets
    EXPECT_NE(decode(REC_COMPRESSED, second.bytes), contents[1]);
}

// First byte 12 on a dictionary that needs fewer bits: codes are 12 bits.
TEST_F(Decode, ContinuesAtAWiderWidth) {
    continuing_encoder enc;
    const bytes a = sample_text(2000, 7), b = sample_text(2000, 8);
    ASSERT_EQ(decode(REC_COMPRESSED, enc.encode(a, false).bytes), a);
    ASSERT_LT(enc.width, 12);
    enc.width = 12;
    const reference_stream s = enc.encode(b, true);
    ASSERT_EQ(s.bytes[0], 12);
    EXPECT_EQ(decode(REC_COMPRESSED, s.bytes), b);
}

// Continuing on until the dictionary is full: width 16 and no further,
// entries frozen once 65536 codes exist.
TEST_F(Decode, ContinuesUntilTheDictionaryIsFull) {
    continuing_encoder enc;
    std::uint32_t seed = 100;
    bool first = true;
    while (enc.next_free < 65536) {
        bytes content = random_bytes(6000, ++seed);
        for (auto& x : content) x = static_cast<std::uint8_t>('a' + x % 16);
        const reference_stream s = enc.encode(content, !first);
        first = false;
        ASSERT_LE(s.bytes.size(), std::size_t{MAX_PAYLOAD});
        ASSERT_EQ(decode(REC_COMPRESSED, s.bytes), content) << "record " << seed - 100;
    }
    EXPECT_EQ(enc.width, 16);
    EXPECT_EQ(state->lzw.next_code, 65536u);
}

// A continuation whose width is too small for the dictionary restarts the
// numbering at 256 over the old entries; chains are then followed one by
// one. Same for width 16 on a full dictionary.
TEST_F(Decode, ContinuationThatRestartsNumbering) {
    const bytes big = sample_text(MAX_PAYLOAD, 11);
    ASSERT_EQ(decode(REC_COMPRESSED, reference_compress(big).bytes), big);
    ASSERT_GT(state->lzw.next_code, 511u);
    EXPECT_EQ(decode(REC_COMPRESSED, {0x09, 0x41, 0x84, 0x00, 0x14, 0x08}), text_of("ABABABA"));
    EXPECT_FALSE(state->lzw.chains_ordered);

    // Go on from the restarted numbering, over entries that the big record
    // left behind, with codes of the new entries only.
    ASSERT_EQ(decode(REC_COMPRESSED, reference_compress(big).bytes), big);
    continuing_encoder enc;
    reference_stream b = enc.encode(sample_text(200, 12), false);
    ASSERT_EQ(enc.width, 9);
    b.bytes[0] = 9;
    EXPECT_EQ(decode(REC_COMPRESSED, b.bytes), sample_text(200, 12));
    EXPECT_FALSE(state->lzw.chains_ordered);
    const bytes c = sample_text(4000, 13);
    EXPECT_EQ(decode(REC_COMPRESSED, enc.encode(c, true).bytes), c);

    // 16-bit codes 65, 66, 256, 258 on a full dictionary.
    state->lzw.next_code = 65536;
    EXPECT_EQ(decode(REC_COMPRESSED, {0x10, 0x41, 0x00, 0x42, 0x00, 0x00, 0x01, 0x02, 0x01}), text_of("ABABABA"));
    // A new dictionary orders the chains again.
    EXPECT_EQ(decode(REC_COMPRESSED, reference_compress(big).bytes), big);
    EXPECT_TRUE(state->lzw.chains_ordered);
}

}  // namespace
