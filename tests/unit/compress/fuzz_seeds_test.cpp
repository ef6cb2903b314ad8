// The seed records of the decoder's fuzz target: valid records of every
// type, header records, and a record that continues the dictionary of the
// one before. The test checks that each seed decodes to its plain records;
// with ZARN_WRITE_FUZZ_SEEDS=<dir> it also writes them there as the corpus
// (fuzz/corpus/decode/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "compress/decode_record.h"
#include "compress/lzw_encode.h"
#include "compress/pack.h"
#include "reference_lzw.h"
#include "test_records.h"

namespace {

// One record as stored, with the result expected from decoding it.
struct seed_record {
    element stored;
    bytes plain_payload;  // empty for types that yield none
    bool decodes;
};

// The records are decoded in order by one decoder, so a later one may rely on the dictionary of an
// earlier one.
struct seed {
    std::string name;
    std::vector<seed_record> records;
};

// Builds the stored form of a plain record around content that is already encoded. The first
// `head` bytes are kept as they are, since entry header and name are never encoded; 0 means the
// record has no such part. The expected result is the whole plain payload, head included.
seed_record as_type(const element& plain, std::uint8_t type, const bytes& stored_content, std::size_t head) {
    bytes payload = payload_of(plain.ptr());
    payload.resize(head);
    payload.insert(payload.end(), stored_content.begin(), stored_content.end());
    return {element_of(type, payload, record::entry_start(plain.ptr())), payload_of(plain.ptr()), true};
}

std::vector<seed> make_seeds() {
    auto coder = create_compress_state();
    std::vector<seed> seeds;
    const element text = make_record(REC_STORED, sample_text(1500, 1));
    const element runs = make_record(REC_STORED, sample_runs(1500, 2));
    bytes cycling;  // runs of 20 over five letters: packs, and the packed form compresses
    // 75 runs of 20 make 1500 bytes. A packed run is letter, 0x90, 0x13 (the count less one), so
    // 225 bytes remain that repeat every 15, which leaves the compressor something to find.
    for (int i = 0; i < 75; ++i) cycling.insert(cycling.end(), 20, static_cast<std::uint8_t>('a' + i % 5));
    const element cycling_runs = make_record(REC_STORED, cycling);
    const element header = make_header_record(REC_STORED, "C:\\WORK\\A.TXT", sample_text(900, 3));

    seeds.push_back({"stored", {{text, payload_of(text.ptr()), true}}});
    for (std::uint8_t type : {REC_DIR, REC_EMPTY_FILE, REC_DIR_EA}) {
        // These types come back unchanged, so the record's own payload is the expected one. 4, 0,
        // 0, 0 is what an attribute list without entries looks like: just its own length.
        const element e = make_header_record(type, "C:\\DIR", type == REC_DIR ? bytes{} : bytes{4, 0, 0, 0});
        seeds.push_back({std::string("type_") + char(type), {{e, payload_of(e.ptr()), true}}});
    }
    element packed, compressed, both;
    EXPECT_TRUE(pack_record(runs.ptr(), packed.ptr()));
    record::set_type(packed.ptr(), REC_PACKED);
    seeds.push_back({"packed", {{packed, payload_of(runs.ptr()), true}}});
    EXPECT_TRUE(compress_record(*coder, text.ptr(), compressed.ptr()));
    record::set_type(compressed.ptr(), REC_COMPRESSED);
    seeds.push_back({"compressed", {{compressed, payload_of(text.ptr()), true}}});
    element packed_cycling;
    EXPECT_TRUE(pack_record(cycling_runs.ptr(), packed_cycling.ptr()));
    // The coder has already compressed `text`, but this seed gets a new decoder, so its record
    // must decode without that earlier stream.
    EXPECT_TRUE(compress_record(*coder, packed_cycling.ptr(), both.ptr()));
    record::set_type(both.ptr(), REC_PACKED_COMPRESSED);
    seeds.push_back({"packed_compressed", {{both, payload_of(cycling_runs.ptr()), true}}});

    // The name must be the one `header` was made with, or the split between head and content would
    // be in the wrong place.
    const std::size_t head = make_head("C:\\WORK\\A.TXT").size();
    const bytes header_content = content_of(header.ptr(), head);
    seeds.push_back({"header_compressed", {as_type(header, REC_COMPRESSED, reference_compress(header_content).bytes, head)}});

    // The first record starts a dictionary (false) and the second goes on with it (true). Both the
    // encoding order and the order in the seed matter: the second alone would not decode to its
    // text.
    continuing_encoder enc;
    const element second = make_record(REC_STORED, sample_text(1200, 4));
    seed continued{"continued", {}};
    continued.records.push_back(as_type(text, REC_COMPRESSED, enc.encode(content_of(text.ptr(), 0), false).bytes, 0));
    continued.records.push_back(as_type(second, REC_COMPRESSED, enc.encode(content_of(second.ptr(), 0), true).bytes, 0));
    seeds.push_back(continued);

    const element password = make_record(REC_PASSWORD, {0x41, 0x42, 0x00});
    // A record that yields nothing stands between two that do, so the decoder must carry on after
    // a refusal.
    seeds.push_back({"mixed", {{header, payload_of(header.ptr()), true}, {password, {}, false}, {packed, payload_of(runs.ptr()), true}}});
    return seeds;
}

TEST(FuzzSeeds, DecodeToTheirPlainRecords) {
    const std::vector<seed> seeds = make_seeds();
    // Without the variable this is null and the seeds are only checked.
    const char* dir = std::getenv("ZARN_WRITE_FUZZ_SEEDS");
    for (const seed& s : seeds) {
        SCOPED_TRACE(s.name);
        // A new decoder for each seed keeps one seed's dictionary from helping the next to decode.
        auto decoder = create_decoder_state();
        bytes file;
        for (const seed_record& r : s.records) {
            // Decoding may overwrite its input, and the stored bytes are still needed for the
            // file.
            element copy = r.stored;
            const std::uint8_t* plain = decode_record(*decoder, copy.ptr());
            // Stops the test on a mismatch, before this seed's file is written.
            ASSERT_EQ(plain != nullptr, r.decodes);
            if (plain != nullptr) {
                EXPECT_EQ(payload_of(plain), r.plain_payload);
            }
            // Adds the record header and the used payload only, not the rest of the buffer.
            // Records follow each other with nothing between them, so a reader finds the next one
            // by the length field.
            file.insert(file.end(), r.stored.data.begin(),
                        r.stored.data.begin() + RECORD_HEADER_SIZE + record::payload_length(r.stored.ptr()));
        }
        if (dir != nullptr) {
            // The directory must already exist, as opening the stream does not create it.
            std::ofstream out(std::string(dir) + "/" + s.name + ".bin", std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            ASSERT_TRUE(out.good());
        }
    }
}

}  // namespace
