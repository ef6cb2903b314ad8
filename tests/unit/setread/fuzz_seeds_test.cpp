// The seeds of the stream fuzz target (fuzz/corpus/stream/), made with the
// stream fixture kit: sets the backup program's block assembler cuts into
// blocks. The test reads each seed the way fuzz_stream does (block after
// block into the reader) and checks that every record arrives; with
// ZARN_WRITE_FUZZ_SEEDS=<dir> it also writes the seeds there.
//
//     ZARN_WRITE_FUZZ_SEEDS=fuzz/corpus/stream build/tests/test_setread --gtest_filter='StreamFuzzSeeds.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compress/lzw_encode.h"
#include "compress/pack.h"
#include "setread/set_reader.h"
#include "tests/kit/stream_kit.h"

namespace {

namespace kit = stream_kit;
using kit::bytes;

struct seed {
    std::string name;
    std::vector<bytes> blocks;
    bool resync;                       // the target starts the reader in resync
    std::vector<std::uint8_t> taken;   // record types the reader hands on
};

bytes file_entry(const std::string& name, const bytes& ea, const bytes& data, std::uint16_t prev_crc = 0) {
    return kit::header_record(REC_STORED, {name, static_cast<std::uint32_t>(data.size()), prev_crc}, kit::concat(ea, data));
}

// A continuation record coded as the compress thread codes it, its CRC
// taken over the coded payload.
bytes coded(std::uint8_t type, const bytes& plain) {
    static auto coder = create_compress_state();
    std::vector<std::uint8_t> in(ELEMENT_SIZE), out(ELEMENT_SIZE);
    const bytes r = kit::make_record(REC_STORED, plain, false);
    std::memcpy(in.data(), r.data(), r.size());
    const bool ok = type == REC_PACKED ? pack_record(in.data(), out.data()) : compress_record(*coder, in.data(), out.data());
    EXPECT_TRUE(ok) << "record not made smaller";
    const bytes payload(out.begin() + RECORD_HEADER_SIZE, out.begin() + RECORD_HEADER_SIZE + record::payload_length(out.data()));
    return kit::make_record(type, payload, false);
}

std::vector<std::uint8_t> types_of(const std::vector<bytes>& records) {
    std::vector<std::uint8_t> types;
    for (const bytes& r : records) types.push_back(record::type(r.data()));
    return types;
}

// fuzz_stream reads the low bit of the input's first byte (the first
// block's CRC, which it does not test) as "start in resync".
std::vector<bytes> blocks_for_target(std::vector<bytes> blocks, bool resync) {
    if ((blocks[0][0] & 1) != (resync ? 1 : 0)) kit::flip_block_crc(blocks[0]);
    return blocks;
}

seed escaping_names(bool small_blocks) {
    // Stored names that try to leave their place: ".." with either
    // separator, a drive inside the name, a control character, a rooted
    // name behind the drive, empty and "." components.
    const char* names[] = {
        "C:\\X/../../UP.TXT", "C:/tmp/ABS.TXT", "C:\\DIR\\../../F", "C:\\..\\..\\ETC\\PASSWD",
        "..\\..\\REL.TXT", "C:..\\DRIVEREL", "C:\\A\\D:X.TXT", "C:\\CTL\\A\nB.TXT", "C:\\\\ROOTED",
        "C:\\SRC\\\\X.C", "C:\\SRC\\.\\Y.C", "C:\\SRC\\", "C:", "\\\\server\\share\\..\\X", "C:\\A..B\\...",
    };
    std::vector<bytes> records;
    std::uint16_t crc = 0;
    for (const char* name : names) {
        const std::string text = std::string("data of ") + name;
        const bytes data(text.begin(), text.end());
        records.push_back(file_entry(name, kit::empty_ea_part(), data, crc));
        crc = kit::crc_of(data);
    }
    records.push_back(kit::end_record(crc));
    kit::layout shape;
    if (small_blocks) shape.block_data = {50};
    seed s{small_blocks ? "escaping_names_small_blocks_resync" : "escaping_names", {}, small_blocks, {}};
    s.blocks = blocks_for_target(kit::assemble(records, shape).blocks(), small_blocks);
    s.taken = types_of(records);
    // In resync the reader enters the first block at its first_record,
    // where the first entry begins: nothing is lost.
    return s;
}

seed password_and_eas() {
    const bytes eas = kit::ea_part({{".LONGNAME", {'L', 'o', 'n', 'g'}}, {"USER.NOTE", bytes(40, 'n')}});
    const bytes data(120, 'a');
    std::vector<bytes> records = {
        kit::header_record(REC_DIR_EA, {"C:\\D"}, kit::ea_part({{".TYPE", {'D', 'I', 'R'}}})),
        file_entry("C:\\D\\A.TXT", eas, data),
        kit::header_record(REC_EMPTY_FILE, {"C:\\D\\E", 0, kit::crc_of(data)}, kit::empty_ea_part()),
        kit::end_record(0),
    };
    kit::layout shape;
    shape.block_data = {91};
    shape.password = "\x31\x52\x73";
    seed s{"password_eas", blocks_for_target(kit::assemble(records, shape).blocks(), false), false, {}};
    s.taken = types_of(records);
    s.taken.insert(s.taken.begin(), REC_PASSWORD);
    return s;
}

seed coded_and_appended() {
    bytes text;
    for (int i = 0; i < 40; ++i) text.push_back(static_cast<std::uint8_t>("abcab"[i % 5]));
    const bytes runs(60, 'r');
    std::vector<bytes> earlier = {file_entry("C:\\Z", kit::empty_ea_part(), bytes(10, 'z')), coded(REC_COMPRESSED, text),
                                  coded(REC_PACKED, runs), kit::end_record(0x1234)};
    kit::layout shape;
    shape.block_data = {34};
    const std::vector<bytes> before = kit::assemble(earlier, shape).blocks();
    const std::vector<bytes> later = {file_entry("C:\\Y", kit::empty_ea_part(), bytes(4, 'y')), kit::end_record(0)};
    std::vector<bytes> blocks(before.begin(), before.end() - 1);
    for (const bytes& b : kit::append(before.back(), 100000, later, shape).blocks()) blocks.push_back(b);
    seed s{"coded_append", blocks_for_target(blocks, false), false, types_of(earlier)};
    s.taken.back() = REC_APPENDED;
    for (std::uint8_t t : types_of(later)) s.taken.push_back(t);
    return s;
}

seed split_headers() {
    // One entry of 1000 data bytes in blocks of 7: every field of its
    // headers lies across a block end somewhere.
    bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
    const std::vector<bytes> records = {file_entry("C:\\S", kit::empty_ea_part(), data), kit::end_record(kit::crc_of(data))};
    kit::layout shape;
    shape.block_data = {7};
    return {"split_headers", blocks_for_target(kit::assemble(records, shape).blocks(), false), false, types_of(records)};
}

seed linux_records() {
    // Entries with the Linux record: a file, a link, a directory, and
    // records damaged (another version, a cut name) and oversized.
    auto record = [](std::uint8_t kind, std::uint32_t mode) {
        bytes v = {1, kind, 0, 0, 0, 0, 0xE8, 3, 0, 0, 0x64, 0, 0, 0, 2, 'm', 'e', 5, 's', 't', 'a', 'f', 'f'};
        put_u32(v.data() + 2, mode);
        return v;
    };
    bytes other_version = record(0, 0644);
    other_version[0] = 9;
    bytes cut = record(0, 0600);
    cut.pop_back();
    const bytes oversized(600, 0x41);
    const bytes target = {'r', 'u', 'n', '.', 's', 'h'};
    const bytes data(16, 'f');
    const std::vector<bytes> records = {
        kit::header_record(REC_DIR_EA, {"C:\\U"}, kit::ea_part({{"os2.unix", record(1, 01777)}})),
        file_entry("C:\\U\\RUN.SH", kit::ea_part({{".TYPE", {'T'}}, {"os2.unix", record(0, 0750)}}), data),
        file_entry("C:\\U\\LINK.SH", kit::ea_part({{"os2.unix", record(2, 0777)}}), target, kit::crc_of(data)),
        file_entry("C:\\U\\V", kit::ea_part({{"os2.unix", other_version}}), data, kit::crc_of(target)),
        file_entry("C:\\U\\C", kit::ea_part({{"os2.unix", cut}}), data, kit::crc_of(data)),
        file_entry("C:\\U\\O", kit::ea_part({{"os2.unix", oversized}}), data, kit::crc_of(data)),
        kit::end_record(kit::crc_of(data)),
    };
    kit::layout shape;
    shape.block_data = {200};
    return {"linux_records", blocks_for_target(kit::assemble(records, shape).blocks(), false), false, types_of(records)};
}

std::vector<seed> make_seeds() {
    return {escaping_names(false), escaping_names(true), password_and_eas(), coded_and_appended(), split_headers(),
            linux_records()};
}

std::vector<std::uint8_t>* g_taken = nullptr;

// Reads the blocks as fuzz_stream feeds them; returns the record types taken.
std::vector<std::uint8_t> read_as_target(const seed& s) {
    std::vector<std::uint8_t> taken;
    g_taken = &taken;
    setread::reader_hooks hooks;
    hooks.records = {
        .context = nullptr,
        .damage = [](void*, const setread::damage_report& report) {
            ADD_FAILURE() << "damage: " << report.prompt;
            return setread::damage_answer::abort;
        },
        .blocks_given_up = [](void*, std::uint32_t) {},
        .data_lost = [](void*) {},
        .realigned = nullptr,
        .take_record =
            [](void*, std::uint8_t* r) {
                g_taken->push_back(record::type(r));
                return record::type(r) == REC_END ? setread::verdict::finished : setread::verdict::go_on;
            },
    };
    setread::set_reader reader;
    setread::reader_settings settings;
    std::vector<std::uint8_t> block_buffer(setread::READ_BUFFER_SIZE), record_buffer(RECORD_BUFFER_SIZE);
    setread::start_set_reader(reader, settings, hooks, block_buffer.data(), record_buffer.data());
    reader.resync_pending = s.resync;
    for (const bytes& b : s.blocks) {
        reader.bytes_left_on_disk = 1;
        if (setread::join_block(reader, b.data()) != setread::step_result::more) break;
    }
    g_taken = nullptr;
    return taken;
}

TEST(StreamFuzzSeeds, EveryRecordOfASeedReachesTheReader) {
    const char* dir = std::getenv("ZARN_WRITE_FUZZ_SEEDS");
    for (const seed& s : make_seeds()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(read_as_target(s), s.taken);
        if (dir != nullptr) {
            std::ofstream out(std::string(dir) + "/" + s.name, std::ios::binary);
            for (const bytes& b : s.blocks) out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
            ASSERT_TRUE(out.good());
        }
    }
}

}  // namespace
