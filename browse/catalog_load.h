// Loading the catalog file into memory for the browser: the file is read in
// 32000-byte pieces into buffers that live for the whole run; each line's CR
// becomes a zero byte so that its name is a zero-terminated text, and the
// record table points at the start of each line. Lines the list cannot show
// (cut short at the end, longer than a buffer, or no catalog lines) are left
// out and counted; loading goes on after them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "os2/os2.h"

namespace browse {

constexpr int MAX_RECORDS = 10000;
constexpr ULONG CATALOG_READ_SIZE = 32000;
constexpr ULONG CATALOG_BUFFER_SIZE = 32026;  // the rest past a read is CR, a stop mark
constexpr int RECORD_FIXED_BYTES = 16;

// Where the loader's bytes come from: the catalog file, or memory.
class catalog_source {
public:
    virtual ~catalog_source() = default;
    virtual APIRET read(char* buffer, ULONG length, ULONG* actual) = 0;
    // Moves the read position back by `count` bytes.
    virtual APIRET move_back(ULONG count) = 0;
};

struct catalog_records {
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<char*> records;  // start of each line, in file order
    ULONG last_read = 0;         // bytes the last read returned
};

enum class load_outcome {
    complete,        // the file was read to its end, or the record limit reached
    out_of_memory,   // stopped early; what was loaded is kept
    read_error,
    seek_error,
};

struct load_result {
    load_outcome outcome;
    APIRET error;      // return code of a failed read or seek
    int damaged = 0;   // lines left out: cut, longer than a buffer, or no catalog lines
};

load_result load_catalog(catalog_source& source, catalog_records& catalog);

// Fields of a loaded record.
bool is_set_line(const char* record);
const char* record_name(const char* record);
FDATE record_date(const char* record);
FTIME record_time(const char* record);
std::int32_t record_size(const char* record);

}  // namespace browse
