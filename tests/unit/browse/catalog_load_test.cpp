// The catalog loader: lines split at CR, lines cut by the read size read
// again, the record limit, and the ways loading ends.
#include <gtest/gtest.h>

#include "catalog_builder.h"

using namespace browse;

namespace {
struct loaded {
    catalog_records catalog;
    load_result result;
};

loaded load_bytes(const std::string& bytes, memory_source* source_out = nullptr) {
    memory_source local(bytes);
    memory_source& source = source_out ? *source_out : local;
    loaded l;
    l.result = load_catalog(source, l.catalog);
    return l;
}

std::string name_of(const loaded& l, size_t i) { return record_name(l.catalog.records.at(i)); }

// A name that makes an entry line exactly `line_length` bytes long.
std::string name_for_length(size_t line_length, char fill) { return std::string(line_length - 18, fill); }
}  // namespace

TEST(CatalogLoad, SplitsLinesAndReadsFixedFields) {
    const std::string bytes = set_line(make_fdate(2001, 12, 31), make_ftime(23, 59, 58)) +
                              entry_line("001", "C:\\DOC\\ReadMe.txt", 0xFFFFFFFEu) +
                              entry_line("002", "C:\\X");
    const loaded l = load_bytes(bytes);
    EXPECT_EQ(l.result.outcome, load_outcome::complete);
    ASSERT_EQ(l.catalog.records.size(), 3u);
    EXPECT_TRUE(is_set_line(l.catalog.records[0]));
    EXPECT_EQ(name_of(l, 0), "");
    EXPECT_EQ(record_date(l.catalog.records[0]), make_fdate(2001, 12, 31));
    EXPECT_EQ(record_time(l.catalog.records[0]), make_ftime(23, 59, 58));
    EXPECT_FALSE(is_set_line(l.catalog.records[1]));
    EXPECT_EQ(name_of(l, 1), "C:\\DOC\\ReadMe.txt");
    EXPECT_EQ(record_size(l.catalog.records[1]), -2);  // sizes are signed
    EXPECT_EQ(name_of(l, 2), "C:\\X");
    EXPECT_EQ(std::string(l.catalog.records[2], 3), "002");
}

TEST(CatalogLoad, FixedFieldsMayHoldCrAndLf) {
    // Date, time and size made of CR and LF bytes must not split the line.
    const std::string bytes = encode_line({"001", 'x', 0x0D0A, 0x0A0D, 0x0D0D0D0D, "C:\\A"}) +
                              encode_line({"001", 'x', 0x0D0D, 0x0D0D, 13, "C:\\B"});
    const loaded l = load_bytes(bytes);
    ASSERT_EQ(l.catalog.records.size(), 2u);
    EXPECT_EQ(name_of(l, 0), "C:\\A");
    EXPECT_EQ(record_date(l.catalog.records[0]), 0x0D0A);
    EXPECT_EQ(record_size(l.catalog.records[1]), 13);
    EXPECT_EQ(name_of(l, 1), "C:\\B");
}

TEST(CatalogLoad, EmptyFileLoadsNothing) {
    const loaded l = load_bytes("");
    EXPECT_EQ(l.result.outcome, load_outcome::complete);
    EXPECT_TRUE(l.catalog.records.empty());
    EXPECT_EQ(l.catalog.last_read, 0u);
}

// Lines placed so that the read boundary at 32000 falls at different places
// in one line: inside its fixed fields, inside its name, between CR and LF,
// and exactly at its end.
TEST(CatalogLoad, LineCutByTheReadBoundaryIsReadWhole) {
    struct boundary_case {
        const char* what;
        size_t cut_into_line;  // bytes of the crossing line inside the first read
    };
    const boundary_case cases[] = {
        {"in the disk number", 2},   {"in the fixed fields", 10}, {"at the name", 16},
        {"in the name", 30},         {"CR just past the read", 59},           {"between CR and LF", 60},
        {"at the line's end", 61}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filler lines of 100 bytes, then one of 61 bytes crossing 32000.
        std::string bytes;
        int filler = 0;
        while (bytes.size() + 100 <= CATALOG_READ_SIZE - c.cut_into_line) {
            bytes += entry_line("001", name_for_length(100, static_cast<char>('A' + filler % 26)));
            ++filler;
        }
        const size_t pad = CATALOG_READ_SIZE - c.cut_into_line - bytes.size();
        if (pad > 0) {
            ASSERT_GE(pad, 18u);
            bytes += entry_line("001", name_for_length(pad, 'p'));
            ++filler;
        }
        ASSERT_EQ(bytes.size() + c.cut_into_line, CATALOG_READ_SIZE);
        const std::string crossing = "C:\\CROSSING\\" + std::string(61 - 18 - 12, 'c');
        bytes += entry_line("003", crossing);
        bytes += entry_line("004", "C:\\AFTER");
        const loaded l = load_bytes(bytes);
        EXPECT_EQ(l.result.outcome, load_outcome::complete);
        ASSERT_EQ(l.catalog.records.size(), static_cast<size_t>(filler) + 2);
        EXPECT_EQ(name_of(l, filler), crossing);
        EXPECT_EQ(std::string(l.catalog.records[filler], 3), "003");
        EXPECT_EQ(name_of(l, filler + 1), "C:\\AFTER");
    }
}

TEST(CatalogLoad, FileOfExactlyOneReadKeepsEveryLine) {
    std::string bytes;
    while (bytes.size() < CATALOG_READ_SIZE) bytes += entry_line("001", name_for_length(100, 'n'));
    ASSERT_EQ(bytes.size(), CATALOG_READ_SIZE);
    const loaded l = load_bytes(bytes);
    EXPECT_EQ(l.catalog.records.size(), 320u);
    EXPECT_EQ(l.catalog.last_read, 100u);  // the last line read again, then the end
}

TEST(CatalogLoad, StopsAtTenThousandRecords) {
    std::string bytes = set_line();
    for (int i = 1; i <= 10000; ++i) bytes += entry_line("001", "C:\\F" + std::to_string(i));
    const loaded l = load_bytes(bytes);
    EXPECT_EQ(l.result.outcome, load_outcome::complete);
    ASSERT_EQ(l.catalog.records.size(), static_cast<size_t>(MAX_RECORDS));
    EXPECT_EQ(name_of(l, 9999), "C:\\F9999");
}

TEST(CatalogLoad, TenThousandthLineCutByTheReadIsReadWhole) {
    // Lines of 20 bytes fill each read exactly, so read k starts at
    // k * 31980 (its last line is read again). The seventh read starts at
    // line 9594; from there 405 lines of 78 bytes leave the 10000th line
    // starting 410 bytes before that read's end, and it is 500 bytes long.
    std::string bytes;
    for (int i = 0; i < 9594; ++i) bytes += entry_line("001", name_for_length(20, 'a'));
    ASSERT_EQ(bytes.size(), 6u * 31980u);
    for (int i = 9594; i < 9999; ++i) bytes += entry_line("002", name_for_length(78, 'b'));
    const size_t seventh_read_end = 6u * 31980u + CATALOG_READ_SIZE;
    ASSERT_EQ(seventh_read_end - bytes.size(), 410u);
    const std::string last_name = "C:\\LAST\\" + std::string(500 - 18 - 8, 'z');
    bytes += entry_line("003", last_name);
    bytes += entry_line("004", "C:\\BEYOND");
    const loaded l = load_bytes(bytes);
    EXPECT_EQ(l.result.outcome, load_outcome::complete);
    ASSERT_EQ(l.catalog.records.size(), static_cast<size_t>(MAX_RECORDS));
    EXPECT_EQ(name_of(l, 9998), name_for_length(78, 'b'));
    EXPECT_EQ(name_of(l, 9999), last_name);
    EXPECT_EQ(std::string(l.catalog.records[9999], 3), "003");
}

TEST(CatalogLoad, LineLongerThanOneReadIsLeftOutAndLoadingGoesOn) {
    // Without a CR in a whole read the cut-off line cannot be read again
    // whole: it is stepped over up to its CR, and the lines after it load.
    // Its end falls at different places of the read that finds it: the CR
    // inside, the CR the last byte (its LF in the next read), the LF the
    // last byte.
    const std::string head = set_line() + entry_line("001", "C:\\FIRST");
    for (const size_t long_name : {size_t{CATALOG_READ_SIZE} + 100, 2 * size_t{CATALOG_READ_SIZE} - head.size() - 17,
                                   2 * size_t{CATALOG_READ_SIZE} - head.size() - 18}) {
        SCOPED_TRACE(long_name);
        const std::string bytes = head + entry_line("001", std::string(long_name, 'L')) +
                                  entry_line("001", "C:\\AFTER") + set_line() + entry_line("002", "C:\\LAST");
        const loaded l = load_bytes(bytes);
        EXPECT_EQ(l.result.outcome, load_outcome::complete);
        EXPECT_EQ(l.result.damaged, 1);
        ASSERT_EQ(l.catalog.records.size(), 5u);
        EXPECT_EQ(name_of(l, 1), "C:\\FIRST");
        EXPECT_EQ(name_of(l, 2), "C:\\AFTER");
        EXPECT_TRUE(is_set_line(l.catalog.records[3]));
        EXPECT_EQ(name_of(l, 4), "C:\\LAST");
    }
}

TEST(CatalogLoad, FirstLineLongerThanOneReadLoadsNothingElse) {
    memory_source source(entry_line("001", std::string(40000, 'L')));
    loaded l;
    l.result = load_catalog(source, l.catalog);
    EXPECT_EQ(l.result.outcome, load_outcome::complete);
    EXPECT_EQ(l.result.damaged, 1);
    EXPECT_TRUE(l.catalog.records.empty());
}

TEST(CatalogLoad, PartialLastLineIsLeftOutAndCounted) {
    // A catalog written onto a disk that filled up ends inside a line.
    const std::string whole = set_line() + entry_line("001", "C:\\A");
    const std::string last = entry_line("001", "C:\\CUT\\NAME");
    struct partial_case {
        const char* what;
        size_t bytes_of_last_line;
        size_t records;
        int damaged;
        const char* last_name;
    };
    const partial_case cases[] = {
        {"only the disk number", 3, 2, 1, "C:\\A"},
        {"fixed fields incomplete", 15, 2, 1, "C:\\A"},
        {"fixed fields whole, no name", 16, 2, 1, "C:\\A"},
        {"name cut", 22, 2, 1, "C:\\A"},
        {"CR without LF", last.size() - 1, 3, 0, "C:\\CUT\\NAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const loaded l = load_bytes(whole + last.substr(0, c.bytes_of_last_line));
        EXPECT_EQ(l.result.outcome, load_outcome::complete);
        EXPECT_EQ(l.result.damaged, c.damaged);
        ASSERT_EQ(l.catalog.records.size(), c.records);
        EXPECT_EQ(name_of(l, c.records - 1), c.last_name);
    }
}

TEST(CatalogLoad, LinesThatAreNoCatalogLinesAreLeftOut) {
    // Each damaged line stands between two good ones.
    std::string nameless_set = set_line();
    nameless_set.insert(16, "X");
    const struct damaged_case {
        const char* what;
        std::string line;
    } cases[] = {
        {"disk number not digits", encode_line({"0A1", 'd', 0, 0, 5, "C:\\X"})},
        {"entry without a name", entry_line("001", "")},
        {"type 0 on a disk other than 000", encode_line({"001", '\0', 0, 0, 0, ""})},
        {"set line with a size", encode_line({"000", '\0', 0, 0, 7, ""})},
        {"set line with a name", nameless_set},
        // A cut line ended by the next run: 0xFF up to the fixed fields.
        {"ended cut set line", std::string("000\0\x1c\x6f", 6) + std::string(10, '\xFF') + "\r\n"},
        {"ended cut entry line", std::string("001d", 4) + std::string(12, '\xFF') + "\r\n"},
        // A cut entry line with a set line (disk offset 0) glued onto it.
        {"glued", std::string("001d\x01\x02", 6) + std::string("000\0\x1c\x6f\x8f\x6d", 8) +
                      std::string(8, '\0') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const loaded l = load_bytes(set_line() + entry_line("001", "C:\\BEFORE") + c.line +
                                    entry_line("001", "C:\\AFTER"));
        EXPECT_EQ(l.result.damaged, 1);
        ASSERT_EQ(l.catalog.records.size(), 3u);
        EXPECT_EQ(name_of(l, 1), "C:\\BEFORE");
        EXPECT_EQ(name_of(l, 2), "C:\\AFTER");
    }
}

TEST(CatalogLoad, ReadAndSeekFailuresAreReportedWithTheirCodes) {
    std::string bytes;
    while (bytes.size() < 2 * CATALOG_READ_SIZE) bytes += entry_line("001", name_for_length(90, 'r'));
    {
        memory_source source(bytes);
        source.fail_read_at = 2;
        source.read_error = ERROR_CRC;
        catalog_records catalog;
        const load_result r = load_catalog(source, catalog);
        EXPECT_EQ(r.outcome, load_outcome::read_error);
        EXPECT_EQ(r.error, ERROR_CRC);
    }
    {
        memory_source source(bytes);
        source.seek_error = ERROR_SEEK;
        catalog_records catalog;
        const load_result r = load_catalog(source, catalog);
        EXPECT_EQ(r.outcome, load_outcome::seek_error);
        EXPECT_EQ(r.error, ERROR_SEEK);
        EXPECT_EQ(source.seeks, 1);
    }
}
