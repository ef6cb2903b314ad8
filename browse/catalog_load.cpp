// The browser's catalog loader.
#include "browse/catalog_load.h"

#include <cstring>
#include <new>

#include "os2/byte_fields.h"

namespace browse {

namespace {
constexpr char CR = 13;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A line the list can show: three digits; a set line ("000", type 0) has
// size 0 and no name, an entry line a name without zero bytes. Anything else is a damaged line
// (the end of a cut line and the start of the next one run together), or one
// a writer ended after it was cut short in its fixed fields.
bool is_catalog_record(const char* record, size_t length_before_cr) {
    if (!is_digit(record[0]) || !is_digit(record[1]) || !is_digit(record[2])) return false;
    if (record[3] == 0)
        return std::memcmp(record, "000", 3) == 0 && length_before_cr == RECORD_FIXED_BYTES &&
               get_u32(record + 8) == 0;
    // A name holds no zero byte: one there is a fixed field of another line.
    return length_before_cr > RECORD_FIXED_BYTES &&
           std::memchr(record + RECORD_FIXED_BYTES, 0, length_before_cr - RECORD_FIXED_BYTES) == nullptr;
}

struct split_result {
    size_t next = 0;         // where the lines not taken from this buffer start
    bool read_again = false; // the line at next must be read again from the next buffer
    int damaged = 0;         // lines left out as no catalog lines
};

// Splits the bytes read into records. The stop marks behind the bytes read
// guarantee a CR within the buffer for every record that starts inside them.
// In a full read the last line is read again from the next buffer (it may
// go on past the read), except a whole one that reaches the record limit.
split_result split_records(char* buffer, ULONG bytes_read, bool full_read, catalog_records& catalog) {
    split_result split;
    size_t position = 0;
    while (position < bytes_read && catalog.records.size() < MAX_RECORDS) {
        const size_t start = position;
        size_t end = start + RECORD_FIXED_BYTES;  // fixed fields may hold any byte, CR too
        while (buffer[end] != CR) ++end;
        const bool cut = end >= bytes_read;  // its CR is a stop mark
        const bool last = end + 2 >= bytes_read;
        if (cut || (full_read && last && catalog.records.size() + 1 < MAX_RECORDS)) {
            split.next = start;
            split.read_again = true;
            return split;
        }
        buffer[end] = 0;
        if (is_catalog_record(buffer + start, end - start))
            catalog.records.push_back(buffer + start);
        else
            ++split.damaged;
        position = end + 2;  // the LF is stepped over unseen
    }
    split.next = position;
    return split;
}

// Reads on past a line too long for one buffer, to just after its CR and
// the byte that follows, in the buffer given (which no record points into).
// The line's fixed fields lie behind: every CR ahead ends it.
APIRET skip_long_line(catalog_source& source, char* scratch) {
    bool after_cr = false;
    for (;;) {
        ULONG got = 0;
        const APIRET rc = source.read(scratch, CATALOG_READ_SIZE, &got);
        if (rc != NO_ERROR || got == 0) return rc;
        if (got > CATALOG_READ_SIZE) got = CATALOG_READ_SIZE;
        size_t next = 1;  // after a CR that ended the last read: its LF
        if (!after_cr) {
            const void* cr = std::memchr(scratch, CR, got);
            if (cr == nullptr) {
                if (got < CATALOG_READ_SIZE) return NO_ERROR;
                continue;
            }
            next = static_cast<size_t>(static_cast<const char*>(cr) - scratch) + 2;
            after_cr = next > got;
            if (after_cr) continue;
        }
        return next < got ? source.move_back(static_cast<ULONG>(got - next)) : NO_ERROR;
    }
}
// A new buffer of the catalog, holding its next read (at most
// CATALOG_READ_SIZE bytes, CRs after them so that every line ends), kept
// in catalog.buffers. complete when it was read; a failed read leaves no
// buffer behind.
load_result read_next_buffer(catalog_source& source, catalog_records& catalog, char*& bytes,
                             ULONG& bytes_read) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[CATALOG_BUFFER_SIZE]);
    if (!buffer) return {load_outcome::out_of_memory, NO_ERROR};
    try {
        catalog.buffers.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return {load_outcome::out_of_memory, NO_ERROR};
    }
    bytes_read = 0;
    const APIRET read_error = source.read(buffer.get(), CATALOG_READ_SIZE, &bytes_read);
    if (read_error != NO_ERROR) {
        catalog.buffers.pop_back();
        return {load_outcome::read_error, read_error};
    }
    if (bytes_read > CATALOG_READ_SIZE) bytes_read = CATALOG_READ_SIZE;
    catalog.last_read = bytes_read;
    std::memset(buffer.get() + bytes_read, CR, CATALOG_BUFFER_SIZE - bytes_read);
    bytes = buffer.get();
    catalog.buffers.back() = std::move(buffer);
    return {load_outcome::complete, NO_ERROR};
}
}  // namespace

load_result load_catalog(catalog_source& source, catalog_records& catalog) {
    load_result result{load_outcome::complete, NO_ERROR};
    try {
        catalog.records.reserve(MAX_RECORDS);
    } catch (const std::bad_alloc&) {
        return {load_outcome::out_of_memory, NO_ERROR};
    }
    while (catalog.records.size() < MAX_RECORDS) {
        char* bytes = nullptr;
        ULONG bytes_read = 0;
        const load_result read = read_next_buffer(source, catalog, bytes, bytes_read);
        if (read.outcome != load_outcome::complete) return {read.outcome, read.error, result.damaged};

        const bool full_read = bytes_read == CATALOG_READ_SIZE;
        const split_result split = split_records(bytes, bytes_read, full_read, catalog);
        result.damaged += split.damaged;
        if (!full_read) {
            // The end of the file. A last line without its CR was cut short
            // (a catalog written onto a disk that filled up).
            if (split.read_again) ++result.damaged;
            return result;
        }
        if (!split.read_again) return result;  // the record limit
        if (split.next == 0) {
            // One line fills the whole buffer: it is left out, and loading
            // goes on after it (reading it again would read the same bytes
            // for ever).
            ++result.damaged;
            const APIRET skip_error = skip_long_line(source, bytes);
            catalog.buffers.pop_back();
            if (skip_error != NO_ERROR) return {load_outcome::read_error, skip_error, result.damaged};
            continue;
        }
        const APIRET seek_error = source.move_back(static_cast<ULONG>(bytes_read - split.next));
        if (seek_error != NO_ERROR) return {load_outcome::seek_error, seek_error, result.damaged};
    }
    return result;
}

bool is_set_line(const char* record) { return std::memcmp(record, "000", 4) == 0; }
const char* record_name(const char* record) { return record + RECORD_FIXED_BYTES; }
FDATE record_date(const char* record) { return get_u16(record + 4); }
FTIME record_time(const char* record) { return get_u16(record + 6); }
std::int32_t record_size(const char* record) { return static_cast<std::int32_t>(get_u32(record + 8)); }

}  // namespace browse
