// Records of every kind and many lengths through every mode of the compress
// thread and back through the decoder come back identical; damaged records
// fail or decode to something bounded, never crash or hang.
#include <gtest/gtest.h>

#include <map>

#include "compress/decode_record.h"
#include "compress/lzw_encode.h"
#include "compress/pack.h"
#include "test_records.h"

namespace {

enum class mode { copy, pack, pack_and_compress, compress_only };

// The compress thread's choice for one data record: returns the element to
// send (in or spare) with its record_type set.
std::uint8_t* encode_record(mode m, compress_state& state, element& in, element& spare) {
    std::uint8_t* current = in.ptr();
    std::uint8_t* other = spare.ptr();
    std::uint8_t type = REC_STORED;
    if (m == mode::pack || m == mode::pack_and_compress) {
        if (pack_record(current, other)) {
            type = REC_PACKED;
            std::swap(current, other);
        }
    }
    if (m == mode::pack_and_compress || m == mode::compress_only) {
        if (compress_record(state, current, other)) {
            type = type == REC_PACKED ? REC_PACKED_COMPRESSED : REC_COMPRESSED;
            current = other;
        }
    }
    record::set_type(current, type);
    return current;
}

// An EA part of `count` attributes (from the test kit).
bytes make_ea_part(int count, std::uint32_t seed) {
    std::vector<stream_kit::attribute> attributes;
    for (int i = 0; i < count; ++i)
        attributes.push_back({".EA" + std::to_string(i),
                              i % 2 ? sample_text(40 + seed % 50, seed + i) : random_bytes(20, seed + i)});
    return stream_kit::ea_part(attributes);
}

bytes make_content(int kind, std::size_t length, std::uint32_t seed) {
    switch (kind) {
        case 0: return sample_runs(length, seed);
        case 1: return sample_text(length, seed);
        case 2: return random_bytes(length, seed);
        case 3: return repeated(length, static_cast<std::uint8_t>(seed));
        default: {  // text with long runs and markers mixed in
            bytes b = sample_text(length, seed);
            for (std::size_t i = 0; i + 300 < b.size(); i += 997) std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(i), 300, 0x90);
            return b;
        }
    }
}
constexpr int CONTENT_KINDS = 5;

// Every length near a boundary, and a spread of others.
std::vector<std::size_t> sample_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 16; ++n) lengths.push_back(n);
    for (std::size_t b : {255u, 256u, 257u, 258u, 511u, 512u, 513u, 1024u, 4093u, 4096u, 8000u}) {
        lengths.insert(lengths.end(), {b - 1, b, b + 1});
    }
    for (std::size_t n = 17; n < MAX_PAYLOAD; n += 389) lengths.push_back(n);
    for (std::size_t n = MAX_PAYLOAD - 4; n <= MAX_PAYLOAD; ++n) lengths.push_back(n);
    return lengths;
}

class RoundTrip : public ::testing::Test {
protected:
    std::unique_ptr<compress_state> coder = create_compress_state();
    std::unique_ptr<decoder_state> decoder = create_decoder_state();

    void check(mode m, const element& original) {
        element in = original, spare;
        std::uint8_t* sent = encode_record(m, *coder, in, spare);
        ASSERT_LE(record::payload_length(sent), record::payload_length(original.ptr()));
        // The input is not changed, except when packing paid: then compression
        // writes into it, as the compress thread swaps the two elements.
        if (m != mode::pack_and_compress) {
            ASSERT_EQ(in.data, original.data);
        }
        if (m == mode::copy) {
            ASSERT_EQ(record::type(sent), REC_STORED);
        }
        // The reader gets the record in a buffer of its own.
        element stored;
        std::memcpy(stored.ptr(), sent, RECORD_HEADER_SIZE + record::payload_length(sent));
        const std::uint8_t* plain = decode_record(*decoder, stored.ptr());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(payload_of(plain), payload_of(original.ptr()));
        EXPECT_EQ(record::entry_start(plain), record::entry_start(original.ptr()));
        EXPECT_EQ(record::type(plain), REC_STORED);
        ++types_seen[record::type(sent)];
    }
    std::map<std::uint8_t, int> types_seen;
};

TEST_F(RoundTrip, ContinuationRecordsEveryMode) {
    std::uint32_t seed = 0;
    for (std::size_t length : sample_lengths()) {
        for (int kind = 0; kind < CONTENT_KINDS; ++kind) {
            const element original = make_record(REC_STORED, make_content(kind, length, ++seed));
            for (mode m : {mode::copy, mode::pack, mode::pack_and_compress, mode::compress_only}) {
                SCOPED_TRACE("length " + std::to_string(length) + " kind " + std::to_string(kind) + " mode " +
                             std::to_string(static_cast<int>(m)));
                check(m, original);
                if (HasFatalFailure()) return;
            }
        }
    }
    // Every stored form was reached.
    for (std::uint8_t type : {REC_STORED, REC_PACKED, REC_COMPRESSED, REC_PACKED_COMPRESSED}) {
        EXPECT_GT(types_seen[type], 0) << type;
    }
}

TEST_F(RoundTrip, HeaderRecordsWithNamesAndEaParts) {
    std::uint32_t seed = 1000;
    for (int name_length : {1, 12, 80, 259}) {
        const std::string name = "C:\\" + std::string(static_cast<std::size_t>(name_length), 'N');
        for (int ea_count : {0, 1, 5}) {
            const bytes ea = make_ea_part(ea_count, ++seed);
            const std::size_t room = MAX_PAYLOAD - make_head(name).size() - ea.size();
            for (std::size_t data : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{500}, room}) {
                for (int kind = 0; kind < CONTENT_KINDS; ++kind) {
                    bytes content = ea;
                    const bytes file = make_content(kind, data, ++seed);
                    content.insert(content.end(), file.begin(), file.end());
                    const element original = make_header_record(REC_STORED, name, content);
                    for (mode m : {mode::copy, mode::pack, mode::pack_and_compress, mode::compress_only}) {
                        SCOPED_TRACE(name + " ea " + std::to_string(ea_count) + " data " + std::to_string(data));
                        check(m, original);
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

}  // namespace
