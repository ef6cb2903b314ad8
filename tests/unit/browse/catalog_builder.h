// Builds catalog files in memory for the browser's tests, and feeds them to
// the loader as its byte source.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "browse/catalog_load.h"
#include "os2/byte_fields.h"

struct catalog_line {
    std::string disk;  // three characters
    char type;
    FDATE date;
    FTIME time;
    std::uint32_t size;
    std::string name;
};

// Lays out 16 fixed bytes (disk at 0, type at 3, date at 4, time at 6, size at 8, disk offset at
// 12), then the name and CR LF. A line is therefore 18 bytes plus its name: "C:\X" gives 22. The
// disk text must hold three characters, as three are copied unchecked.
inline std::string encode_line(const catalog_line& line) {
    std::string bytes(16, '\0');
    std::memcpy(bytes.data(), line.disk.data(), 3);
    bytes[3] = line.type;
    put_u16(bytes.data() + 4, line.date);
    put_u16(bytes.data() + 6, line.time);
    put_u32(bytes.data() + 8, line.size);
    put_u32(bytes.data() + 12, 0x0D0A0D0A);  // a disk offset full of CR LF bytes
    bytes += line.name;
    bytes += "\r\n";
    return bytes;
}

// Disk 000, type 0, size 0 and no name together mark a set line, 18 bytes long.
inline std::string set_line(FDATE date = make_fdate(1994, 3, 7), FTIME time = make_ftime(10, 20, 30)) {
    return encode_line({"000", '\0', date, time, 0, ""});
}

inline std::string entry_line(const std::string& disk, const std::string& name, std::uint32_t size = 1234,
                              FDATE date = make_fdate(1994, 3, 7), FTIME time = make_ftime(9, 5, 8)) {
    return encode_line({disk, 'd', date, time, size, name});
}

// The catalog bytes as the loader reads them, with failures on demand.
class memory_source final : public browse::catalog_source {
public:
    explicit memory_source(std::string bytes) : bytes_(std::move(bytes)) {}
    APIRET read(char* buffer, ULONG length, ULONG* actual) override {
        ++reads;
        // Reads count from 1, so the default 0 never fails one. A failed read leaves the position
        // and *actual untouched.
        if (reads == fail_read_at) return read_error;
        // At the end n is 0, and the read succeeds with *actual 0.
        const size_t n = std::min<size_t>(length, bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        *actual = static_cast<ULONG>(n);
        return NO_ERROR;
    }
    APIRET move_back(ULONG count) override {
        ++seeks;
        // Unlike fail_read_at, which hits a single read, this fails all moves while it is set.
        if (seek_error != NO_ERROR) return seek_error;
        // Refusing to go before the start keeps position_ from wrapping round, and so never past
        // the size that read subtracts it from.
        if (count > position_) return ERROR_NEGATIVE_SEEK;
        position_ -= count;
        return NO_ERROR;
    }
    int reads = 0;
    int seeks = 0;
    int fail_read_at = 0;
    APIRET read_error = ERROR_READ_FAULT;
    APIRET seek_error = NO_ERROR;

private:
    std::string bytes_;
    size_t position_ = 0;
};
