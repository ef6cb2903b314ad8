// The browser's catalog loader.
#include "browse/catalog_load.h"

#include <cstring>
#include <new>

#include "os2/layout.h"

namespace browse {

namespace {
constexpr char CR = 13;

struct split_result {
    size_t last_start = 0;   // offset of the last record taken from this buffer
    bool last_cut = false;   // its CR was a stop mark: the line went on past the read
    int taken = 0;           // records taken from this buffer
};

// Splits the bytes read into records. The stop marks behind the bytes read
// guarantee a CR within the buffer for every record that starts inside them.
split_result split_records(char* buffer, ULONG bytes_read, catalog_records& catalog) {
    split_result split;
    size_t position = 0;
    while (position < bytes_read && catalog.records.size() < MAX_RECORDS) {
        const size_t start = position;
        size_t end = start + RECORD_FIXED_BYTES;  // fixed fields may hold any byte, CR too
        while (buffer[end] != CR) ++end;
        buffer[end] = 0;
        catalog.records.push_back(buffer + start);
        split.last_start = start;
        split.last_cut = end >= bytes_read;
        ++split.taken;
        position = end + 2;  // the LF is stepped over unseen
    }
    return split;
}
}  // namespace

load_result load_catalog(catalog_source& source, catalog_records& catalog) {
    try {
        catalog.records.reserve(MAX_RECORDS);
    } catch (const std::bad_alloc&) {
        return {load_outcome::out_of_memory, NO_ERROR};
    }
    while (catalog.records.size() < MAX_RECORDS) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[CATALOG_BUFFER_SIZE]);
        if (!buffer) return {load_outcome::out_of_memory, NO_ERROR};
        try {
            catalog.buffers.push_back(nullptr);
        } catch (const std::bad_alloc&) {
            return {load_outcome::out_of_memory, NO_ERROR};
        }
        ULONG bytes_read = 0;
        const APIRET read_error = source.read(buffer.get(), CATALOG_READ_SIZE, &bytes_read);
        if (read_error != NO_ERROR) {
            catalog.buffers.pop_back();
            return {load_outcome::read_error, read_error};
        }
        if (bytes_read > CATALOG_READ_SIZE) bytes_read = CATALOG_READ_SIZE;
        catalog.last_read = bytes_read;
        std::memset(buffer.get() + bytes_read, CR, CATALOG_BUFFER_SIZE - bytes_read);
        char* const bytes = buffer.get();
        catalog.buffers.back() = std::move(buffer);

        const split_result split = split_records(bytes, bytes_read, catalog);
        if (bytes_read < CATALOG_READ_SIZE) {
            // The end of the file. A last line too short to hold its fixed
            // fields would show the stop marks as its date and size.
            if (split.taken > 0 && bytes_read - split.last_start < RECORD_FIXED_BYTES)
                catalog.records.pop_back();
            return {load_outcome::complete, NO_ERROR};
        }
        // A full read: its last line may be cut off, so it is read again at
        // the start of the next buffer. At the record limit only a line that
        // really was cut needs that.
        if (catalog.records.size() >= MAX_RECORDS && !split.last_cut)
            return {load_outcome::complete, NO_ERROR};
        if (split.last_start == 0) {
            // One line filled the whole buffer: reading it again would read
            // the same bytes for ever.
            catalog.records.pop_back();
            return {load_outcome::line_too_long, NO_ERROR};
        }
        catalog.records.pop_back();
        const APIRET seek_error = source.move_back(static_cast<ULONG>(bytes_read - split.last_start));
        if (seek_error != NO_ERROR) return {load_outcome::seek_error, seek_error};
    }
    return {load_outcome::complete, NO_ERROR};
}

bool is_set_line(const char* record) { return std::memcmp(record, "000", 4) == 0; }
const char* record_name(const char* record) { return record + RECORD_FIXED_BYTES; }
FDATE record_date(const char* record) { return get_u16(record + 4); }
FTIME record_time(const char* record) { return get_u16(record + 6); }
std::int32_t record_size(const char* record) { return static_cast<std::int32_t>(get_u32(record + 8)); }

}  // namespace browse
