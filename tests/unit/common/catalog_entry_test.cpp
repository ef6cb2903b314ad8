// Catalog lines made from header records, byte for byte: the lines the
// backup program writes and the lister writes again from the same records.
#include "common/catalog_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/format.h"
#include "tests/kit/record_kit.h"

namespace {

namespace kit = stream_kit;
using kit::bytes;

// Takes a header record the whole way: read into an entry, made into a line, encoded into a buffer
// of catalog_line_size bytes. The encoder must report that same size, so a wrong size shows as
// well as a wrong byte.
std::string line_bytes(const bytes& record, const char* digits, std::uint32_t disk_offset) {
    catalog_entry entry;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_TRUE(read_catalog_entry(record.data(), entry));
    const catalog_line line = entry_catalog_line(entry, digits, disk_offset);
    std::string out(catalog_line_size(line), '\0');
    EXPECT_EQ(encode_catalog_line(line, reinterpret_cast<std::uint8_t*>(out.data()), out.size()), out.size());
    return out;
}

TEST(CatalogEntry, LinesHoldExactlyTheseBytes) {
    const std::string long_name = "C:\\" + std::string(256, 'L');  // the longest path: 259 characters
    struct line_case {
        const char* what;
        std::uint8_t type;
        std::uint32_t size;
        std::uint16_t date;
        std::uint16_t time;
        std::string name;
        const char* digits;
        std::uint32_t disk_offset;
        std::string want;
    };
    // A line is 16 fixed bytes, the name, then CR and LF. The 16 are three disk digits, a type
    // character, then date, time, size and disk offset, low byte first. In the first case the date
    // 0x1C6F is (1994 - 1980) * 512 + 3 * 32 + 15, written as 6F 1C. Each string is given its
    // length of 16, since a zero byte would otherwise end it.
    const line_case cases[] = {
        {"compressed file, 15.3.1994 13:45:30", REC_COMPRESSED, 0x1234, 0x1C6F, 0x6DAF, "C:\\WORK\\READ.TXT",
         "001", 0x8000,
         std::string("001x\x6F\x1C\xAF\x6D\x34\x12\0\0\0\x80\0\0", 16) + "C:\\WORK\\READ.TXT\r\n"},
        {"directory", REC_DIR, 0, 0x2221, 0x0000, "C:\\WORK", "012", 0,
         std::string("0122\x21\x22\0\0\0\0\0\0\0\0\0\0", 16) + "C:\\WORK\r\n"},
        {"empty file without a date", REC_EMPTY_FILE, 0, 0, 0, "C:\\E", "002", 65536,
         std::string("0023\0\0\0\0\0\0\0\0\0\0\1\0", 16) + "C:\\E\r\n"},
        {"directory with extended attributes", REC_DIR_EA, 0, 0x0021, 0x0001, "C:\\EA", "100", 1,
         std::string("1004\x21\0\x01\0\0\0\0\0\x01\0\0\0", 16) + "C:\\EA\r\n"},
        {"stored, latest date 31.12.2107 23:59:58, largest size and offset", REC_STORED, 0xFFFFFFFF, 0xFF9F,
         0xBF7D, "C:\\S", "999", 0xFFFFFFFF,
         std::string("999d\x9F\xFF\x7D\xBF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16) + "C:\\S\r\n"},
        {"fields holding CR and LF bytes stay binary", REC_PACKED, 0x0A0D0A0D, 0x0D0A, 0x0A0D, "C:\\N", "013",
         0x0D0A0D0A,
         std::string("013n\x0A\x0D\x0D\x0A\x0D\x0A\x0D\x0A\x0A\x0D\x0A\x0D", 16) + "C:\\N\r\n"},
        {"a CR in the name is written as ?", REC_PACKED_COMPRESSED, 7, 0x0021, 0, "C:\\A\rB", "003", 6,
         std::string("003y\x21\0\0\0\x07\0\0\0\x06\0\0\0", 16) + "C:\\A?B\r\n"},
        {"code page characters are kept", REC_STORED, 1, 0x0021, 0, "C:\\\x8E\x99\xE1", "004", 0,
         std::string("004d\x21\0\0\0\x01\0\0\0\0\0\0\0", 16) + "C:\\\x8E\x99\xE1\r\n"},
        {"longest name", REC_STORED, 2, 0x0021, 0, long_name, "005", 0,
         std::string("005d\x21\0\0\0\x02\0\0\0\0\0\0\0", 16) + long_name + "\r\n"},
    };
    for (const auto& c : cases) {
        // The disk digits and the offset are not put into the record; they are handed over
        // separately when the line is made.
        const bytes record = kit::header_record(c.type, {c.name, c.size, 0, c.date, c.time}, {});
        EXPECT_EQ(line_bytes(record, c.digits, c.disk_offset), c.want) << c.what;
    }
}

TEST(CatalogEntry, NameStaysInsideThePayload) {
    struct name_case {
        std::uint16_t name_length;
        std::size_t payload_after_header;  // bytes present after the entry header
        std::string want;
    };
    const name_case cases[] = {
        {6, 10, "ABCDE"},     // as written: five characters and the zero
        {3, 10, "ABC"},       // a short name_length cuts the name
        {60000, 8, "ABCDE"},  // a damaged length stops at the zero byte
        {60000, 4, "ABCD"},   // and never runs past the payload
        {0, 10, ""},
    };
    for (const auto& c : cases) {
        // The letters behind the zero must not turn up in a name. The array has 11 bytes with its
        // closing zero, so the 10 that a case takes at most stay inside it.
        const char name[] = "ABCDE\0XYZW";
        bytes p = kit::concat(bytes(ENTRY_HEADER_SIZE), bytes(name, name + c.payload_after_header));
        // Set apart from the payload, so the length can disagree with the bytes present: 60000
        // over 4 bytes must still give "ABCD", although no zero follows them.
        entry::set_name_length(p.data(), c.name_length);
        const bytes rec = kit::make_record(REC_STORED, p, true);
        catalog_entry e;
        ASSERT_TRUE(read_catalog_entry(rec.data(), e));
        EXPECT_EQ(std::string(e.name), c.want);
    }
    catalog_entry e;
    // A payload one byte shorter than the entry header is refused. The temporary record lives to
    // the end of the full expression, so its data pointer holds during the call.
    EXPECT_FALSE(read_catalog_entry(kit::make_record(REC_STORED, bytes(ENTRY_HEADER_SIZE - 1), true).data(), e));
}

}  // namespace
