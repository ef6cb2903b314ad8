// Damaged records: truncated, with flipped bits, with false lengths or
// dictionary continuations. The decoder must fail or return a record of at
// most MAX_PAYLOAD bytes; the sanitizers catch any stray access.
#include <gtest/gtest.h>

#include "compress/decode_record.h"
#include "compress/lzw_encode.h"
#include "compress/pack.h"
#include "test_records.h"

namespace {

// Each test gets a new fixture, but within a test one decoder takes all the damaged records. Each
// therefore also meets the dictionary that earlier, perhaps failed, records left behind.
struct damage_fixture : ::testing::Test {
    std::unique_ptr<compress_state> coder = create_compress_state();
    std::unique_ptr<decoder_state> decoder = create_decoder_state();
    std::vector<element> valid;  // encoded records of every form

    void SetUp() override {
        const std::vector<element> plain = {
            make_record(REC_STORED, sample_text(MAX_PAYLOAD, 1)),
            make_record(REC_STORED, sample_runs(MAX_PAYLOAD, 2)),
            make_record(REC_STORED, sample_runs(700, 3)),
            make_header_record(REC_STORED, "C:\\DAMAGED\\FILE.TXT", sample_text(3000, 4)),
            make_header_record(REC_STORED, "C:\\RUNS", sample_runs(5000, 5)),
        };
        // Each plain record gives up to three forms: packed, packed then compressed, and
        // compressed. A form whose encoder returns false is left out. The type is set here because
        // decode_record chooses its steps by it.
        for (const element& p : plain) {
            element packed, compressed, both;
            if (pack_record(p.ptr(), packed.ptr())) {
                record::set_type(packed.ptr(), REC_PACKED);
                valid.push_back(packed);
                if (compress_record(*coder, packed.ptr(), both.ptr())) {
                    record::set_type(both.ptr(), REC_PACKED_COMPRESSED);
                    valid.push_back(both);
                }
            }
            if (compress_record(*coder, p.ptr(), compressed.ptr())) {
                record::set_type(compressed.ptr(), REC_COMPRESSED);
                valid.push_back(compressed);
            }
        }
        // At least 10 of the 15 possible forms must exist, or the loops below would test little. A
        // fatal failure here keeps the test body from running.
        ASSERT_GE(valid.size(), 10u);
    }

    // Takes the record by value because decoding can write into the buffer it is given. A failed
    // ASSERT leaves only this helper, so callers must check HasFatalFailure themselves.
    void decode_bounded(element damaged) {
        const std::uint8_t* plain = decode_record(*decoder, damaged.ptr());
        if (plain != nullptr) {
            ASSERT_LE(record::payload_length(plain), MAX_PAYLOAD);
        }
    }
};

TEST_F(damage_fixture, TruncatedRecordsFailOrStayBounded) {
    for (const element& v : valid) {
        const int length = record::payload_length(v.ptr());
        // The step grows with the length: every cut up to 64 is tried, then every second one, and
        // at 640 the step is 11. Short cuts, where headers and first codes end, are thus covered
        // fully at little cost.
        for (int cut = 0; cut < length; cut += 1 + cut / 64) {
            element damaged = v;
            record::set_payload_length(damaged.ptr(), static_cast<std::uint16_t>(cut));
            decode_bounded(damaged);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(damage_fixture, FlippedBytesFailOrStayBounded) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        element damaged = valid[rng() % valid.size()];
        const int length = record::payload_length(damaged.ptr());
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            // Flips stay behind the record header, so type and length remain true. The length must
            // not be 0 here, as it is the divisor.
            const std::size_t at = RECORD_HEADER_SIZE + rng() % static_cast<std::uint32_t>(length);
            // The mask is 1 to 255, never 0, so each flip changes its byte, though a second flip
            // at the same place can undo it.
            damaged.data[at] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
        if (round % 5 == 0) {  // a first content byte that continues whatever is there
            // The name length is read after the flips and may be false, so the head can seem
            // longer than the payload. The test below then skips the write.
            const int head = record::entry_start(damaged.ptr()) ? ENTRY_HEADER_SIZE + entry::name_length(record::payload(damaged.ptr())) : 0;
            // Packed records have no leading code width byte. In the others, 9 to 16 asks the
            // decoder to continue its dictionary.
            if (head < length && record::type(damaged.ptr()) != REC_PACKED) {
                record::payload(damaged.ptr())[head] = static_cast<std::uint8_t>(9 + rng() % 8);
            }
        }
        decode_bounded(damaged);
        if (HasFatalFailure()) return;
    }
}

TEST_F(damage_fixture, FalseLengthsFail) {
    for (const element& v : valid) {
        element damaged = v;
        record::set_payload_length(damaged.ptr(), 0x7FFF);  // beyond the buffer
        EXPECT_EQ(decode_record(*decoder, damaged.ptr()), nullptr);
        // Only records that start an entry hold a name length. The copy is renewed first so that
        // the name length is the only false field.
        if (record::entry_start(v.ptr())) {
            damaged = v;
            entry::set_name_length(record::payload(damaged.ptr()), 0xFFFF);
            EXPECT_EQ(decode_record(*decoder, damaged.ptr()), nullptr);
        }
    }
}

// Random code streams on a dictionary left by random earlier streams: every
// continuation width, with restarted numbering and chains in any order.
TEST_F(damage_fixture, RandomCodeStreams) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        // At least one byte, since the first is overwritten next. With a length of 1 there are no
        // codes at all.
        bytes stored = random_bytes(1 + rng() % 3000, static_cast<std::uint32_t>(rng()));
        // About one stream in three starts a new dictionary with 0. The rest continue the current
        // one at a width of 9 to 16 bits, which may not suit its size.
        stored[0] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : 9 + rng() % 8);
        element r = make_record(rng() % 2 ? REC_COMPRESSED : REC_PACKED_COMPRESSED, stored);
        decode_bounded(r);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
