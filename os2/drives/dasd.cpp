// Raw media (image files, block devices) used through device I/O: the
// parameter block calls, track read, write and format, and DosRead/DosWrite
// on the drive handle. Sectors are addressed in the geometry in effect (the
// one the program forced, else the medium's own); a sector that the medium
// does not have, or that was never formatted, is "sector not found" as on a
// real drive.
#include "os2/drives/dasd.h"
#include "os2/drives/floppy_geometry.h"
#include "os2/byte_fields.h"
#include "os2/drives/raw_disk.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace os2fs {

namespace {

constexpr ULONG LAYOUT_HEADER = 9;
constexpr ULONG LAYOUT_ENTRY = 4;
constexpr ULONG LAYOUT_ENTRIES = 256;

RawDisk& medium_of(DasdState& s) {
    if (!s.medium) s.medium = std::make_shared<RawDisk>(s.info.is_block, s.info.is_block && drive_fixed(s.info));
    return *std::static_pointer_cast<RawDisk>(s.medium);
}

// The fixed part of a track layout, checked against the parameter area.
struct TrackLayout {
    std::uint16_t head = 0, cylinder = 0, first = 0, count = 0;
    const std::uint8_t* table = nullptr;
    const std::uint8_t* entry(unsigned i) const { return table + LAYOUT_ENTRY * (first + i); }
};

APIRET parse_layout(const void* params, ULONG length, TrackLayout* out) {
    if (!params || length < LAYOUT_HEADER) return ERROR_INVALID_PARAMETER;
    const auto* p = static_cast<const std::uint8_t*>(params);
    out->head = get_u16(p + 1);
    out->cylinder = get_u16(p + 3);
    out->first = get_u16(p + 5);
    out->count = get_u16(p + 7);
    out->table = p + LAYOUT_HEADER;
    const ULONG last = ULONG{out->first} + out->count;
    if (last > LAYOUT_ENTRIES || LAYOUT_HEADER + LAYOUT_ENTRY * last > length) return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

// Where a sector of the track lies on the medium, or 27 when it is not there:
// outside the geometry in effect, outside the medium's own geometry or size,
// or never formatted (unless only the place is asked for, for formatting).
APIRET locate(const RawDisk& m, const FloppyGeometry& after, const TrackLayout& t, unsigned sector,
              unsigned size, bool need_formatted, std::uint64_t* offset) {
    const FloppyGeometry& g = m.current();
    if (size != g.bytes_per_sector || sector < 1 || sector > g.sectors_per_track || t.head >= g.heads ||
        t.cylinder >= g.cylinders)
        return ERROR_SECTOR_NOT_FOUND;
    if (g.bytes_per_sector != after.bytes_per_sector || sector > after.sectors_per_track ||
        t.head >= after.heads || t.cylinder >= after.cylinders)
        return ERROR_SECTOR_NOT_FOUND;
    *offset = g.offset(t.cylinder, t.head, sector);
    if (*offset + size > after.bytes()) return ERROR_SECTOR_NOT_FOUND;
    if (need_formatted && !m.formatted(*offset, size)) return ERROR_SECTOR_NOT_FOUND;
    return NO_ERROR;
}

// Checks every sector of a read or write and returns the bytes it moves.
APIRET check_transfer(const RawDisk& m, const TrackLayout& t, ULONG data_max, ULONG* total) {
    const FloppyGeometry& g = m.current();
    if (ULONG{t.count} * g.bytes_per_sector > data_max) return ERROR_INVALID_PARAMETER;
    *total = 0;
    for (unsigned i = 0; i < t.count; ++i) {
        std::uint64_t offset;
        const unsigned size = get_u16(t.entry(i) + 2);
        if (APIRET rc = locate(m, m.medium(), t, get_u16(t.entry(i)), size, true, &offset)) return rc;
        *total += size;
    }
    return NO_ERROR;
}

// Calls fn(offset, length, data_offset) once per run of consecutive sectors:
// once per track for the usual layout.
template <class Fn>
APIRET for_each_run(const FloppyGeometry& g, const TrackLayout& t, Fn fn) {
    unsigned i = 0;
    ULONG data = 0;
    while (i < t.count) {
        const unsigned start = get_u16(t.entry(i));
        unsigned n = 1;
        while (i + n < t.count && get_u16(t.entry(i + n)) == start + n) ++n;
        const ULONG length = ULONG{n} * g.bytes_per_sector;
        if (APIRET rc = fn(g.offset(t.cylinder, t.head, start), length, data)) return rc;
        data += length;
        i += n;
    }
    return NO_ERROR;
}

APIRET write_refusal(const DasdState& s, const RawDisk& m) {
    return m.write_protected() || !s.writable ? ERROR_WRITE_PROTECT : NO_ERROR;
}

APIRET write_error(int err) {
    if (err == EROFS || err == EACCES || err == EPERM || err == EBADF) return ERROR_WRITE_PROTECT;
    if (err == ENOSPC) return ERROR_DISK_FULL;
    return ERROR_WRITE_FAULT;
}

APIRET read_track(DasdState& s, RawDisk& m, const TrackLayout& t, std::uint8_t* data, ULONG data_max,
                  ULONG* data_len) {
    ULONG total;
    if (APIRET rc = check_transfer(m, t, data_max, &total)) return rc;
    APIRET rc = for_each_run(m.current(), t, [&](std::uint64_t offset, ULONG length, ULONG at) -> APIRET {
        const ssize_t n = ::pread(s.fd, data + at, length, static_cast<off_t>(offset));
        return n == static_cast<ssize_t>(length) ? NO_ERROR : ERROR_READ_FAULT;
    });
    if (rc) return rc;
    if (data_len) *data_len = total;
    return NO_ERROR;
}

APIRET write_track(DasdState& s, RawDisk& m, const TrackLayout& t, const std::uint8_t* data, ULONG data_max,
                   ULONG* data_len) {
    // A protected medium refuses before the drive looks for any sector.
    if (APIRET rc = write_refusal(s, m)) return rc;
    ULONG total;
    if (APIRET rc = check_transfer(m, t, data_max, &total)) return rc;
    APIRET rc = for_each_run(m.current(), t, [&](std::uint64_t offset, ULONG length, ULONG at) -> APIRET {
        const ssize_t n = ::pwrite(s.fd, data + at, length, static_cast<off_t>(offset));
        if (n < 0) return write_error(errno);
        return n == static_cast<ssize_t>(length) ? NO_ERROR : ERROR_WRITE_FAULT;
    });
    if (rc) return rc;
    if (data_len) *data_len = total;
    return NO_ERROR;
}

APIRET format_track(DasdState& s, RawDisk& m, const TrackLayout& t, std::uint8_t* status, ULONG* data_len) {
    const FloppyGeometry& g = m.current();
    if (t.count == 0) return ERROR_INVALID_PARAMETER;
    // Size codes 0 to 3 are 128 to 1024 bytes; the track is formatted in
    // the sector size in effect.
    for (unsigned i = 0; i < t.count; ++i) {
        const unsigned code = t.entry(i)[3];
        if (code > 3 || (128u << code) != g.bytes_per_sector) return ERROR_INVALID_PARAMETER;
    }
    if (APIRET rc = write_refusal(s, m)) return rc;
    const FloppyGeometry after = m.medium_after_format(g);
    for (unsigned i = 0; i < t.count; ++i) {
        std::uint64_t offset;
        if (APIRET rc = locate(m, after, t, t.entry(i)[2], g.bytes_per_sector, false, &offset)) return rc;
    }
    if (APIRET rc = m.grow_for_format(s.fd, g)) return rc;
    for (unsigned i = 0; i < t.count; ++i) {
        const std::uint64_t offset = g.offset(t.cylinder, t.head, t.entry(i)[2]);
        for (ULONG done = 0; done < g.bytes_per_sector;) {
            const std::size_t chunk = std::min<std::size_t>(m.filler_size(), g.bytes_per_sector - done);
            const ssize_t n = ::pwrite(s.fd, m.filler(), chunk, static_cast<off_t>(offset + done));
            if (n < 0) return write_error(errno);
            if (n == 0) return ERROR_WRITE_FAULT;
            done += static_cast<ULONG>(n);
        }
        m.mark_formatted(s.fd, offset, g.bytes_per_sector);
    }
    if (status) *status = 0;
    if (data_len) *data_len = status ? 1 : 0;
    return NO_ERROR;
}

APIRET get_params(RawDisk& m, const void* params, ULONG parm_max, void* data, ULONG data_max, ULONG* data_len) {
    if (!params || parm_max < 1 || !data || data_max < bpb::SIZE) return ERROR_INVALID_PARAMETER;
    const std::uint8_t command = *static_cast<const std::uint8_t*>(params);
    if (command > 1) return ERROR_INVALID_PARAMETER;
    // 0: what the drive recommends; 1: what the medium is used with now.
    write_bpb(command == 0 ? m.drive() : m.current(), static_cast<std::uint8_t*>(data));
    if (data_len) *data_len = bpb::SIZE;
    return NO_ERROR;
}

APIRET set_params(RawDisk& m, const void* params, ULONG parm_max, const void* data, ULONG data_max) {
    if (!params || parm_max < 1) return ERROR_INVALID_PARAMETER;
    const std::uint8_t command = *static_cast<const std::uint8_t*>(params);
    if (command == 0) {
        m.unforce();
        return NO_ERROR;
    }
    if (command != 2) return ERROR_NOT_SUPPORTED;
    if (!data || data_max < bpb::SIZE) return ERROR_INVALID_PARAMETER;
    FloppyGeometry g = read_bpb(static_cast<const std::uint8_t*>(data));
    if (g.cylinders == 0 && g.heads && g.sectors_per_track)  // older blocks leave it to the total
        g.cylinders = static_cast<std::uint16_t>(g.total_sectors / (std::uint32_t{g.heads} * g.sectors_per_track));
    if (!usable_geometry(g)) return ERROR_INVALID_PARAMETER;
    m.force(g);
    return NO_ERROR;
}

// The byte range [pos, pos + cb) clipped to the medium; 27 when any of it is
// unformatted, or for a write when none of it is on the medium (a read there
// gets no bytes, as at the end of a file).
APIRET stream_range(DasdState& s, RawDisk& m, ULONG cb, bool writing, off_t* pos, ULONG* n) {
    *pos = ::lseek(s.fd, 0, SEEK_CUR);
    if (*pos < 0) return from_errno(errno);
    const std::uint64_t end = m.current().bytes() < m.bytes() ? m.current().bytes() : m.bytes();
    const std::uint64_t at = static_cast<std::uint64_t>(*pos);
    *n = at >= end ? 0 : static_cast<ULONG>(std::min<std::uint64_t>(cb, end - at));
    if (writing && cb > 0 && *n == 0) return ERROR_SECTOR_NOT_FOUND;
    if (!m.formatted(at, *n)) return ERROR_SECTOR_NOT_FOUND;
    return NO_ERROR;
}

}  // namespace

APIRET medium_ioctl(DasdState& s, ULONG function, PVOID pParams, ULONG cbParmLenMax, ULONG* pcbParmLen,
                    PVOID pData, ULONG cbDataLenMax, ULONG* pcbDataLen) {
    RawDisk& m = medium_of(s);
    if (APIRET rc = m.refresh(s.fd)) return rc;
    TrackLayout t;
    switch (function) {
        case DSK_REDETERMINEMEDIA:
            m.unforce();  // forget the forced geometry
            return NO_ERROR;
        case DSK_GETDEVICEPARAMS:
            return get_params(m, pParams, cbParmLenMax, pData, cbDataLenMax, pcbDataLen);
        case DSK_SETDEVICEPARAMS:
            return set_params(m, pParams, cbParmLenMax, pData, cbDataLenMax);
        case DSK_READTRACK:
        case DSK_WRITETRACK:
        case DSK_FORMATVERIFY: {
            if (APIRET rc = parse_layout(pParams, cbParmLenMax, &t)) return rc;
            if (pcbParmLen) *pcbParmLen = LAYOUT_HEADER + LAYOUT_ENTRY * (ULONG{t.first} + t.count);
            auto* data = static_cast<std::uint8_t*>(pData);
            if (function == DSK_FORMATVERIFY)
                return format_track(s, m, t, cbDataLenMax >= 1 ? data : nullptr, pcbDataLen);
            if (!data && t.count) return ERROR_INVALID_PARAMETER;
            if (function == DSK_READTRACK) return read_track(s, m, t, data, cbDataLenMax, pcbDataLen);
            return write_track(s, m, t, data, cbDataLenMax, pcbDataLen);
        }
        default:
            return ERROR_NOT_SUPPORTED;
    }
}

APIRET medium_read(DasdState& s, PVOID buf, ULONG cb, ULONG* actual) {
    if (actual) *actual = 0;
    RawDisk& m = medium_of(s);
    if (APIRET rc = m.refresh(s.fd)) return rc;
    off_t pos;
    ULONG n;
    if (APIRET rc = stream_range(s, m, cb, false, &pos, &n)) return rc;
    const ssize_t got = ::pread(s.fd, buf, n, pos);
    if (got != static_cast<ssize_t>(n)) return ERROR_READ_FAULT;
    ::lseek(s.fd, pos + got, SEEK_SET);
    if (actual) *actual = n;
    return NO_ERROR;
}

APIRET medium_write(DasdState& s, const void* buf, ULONG cb, ULONG* actual) {
    if (actual) *actual = 0;
    RawDisk& m = medium_of(s);
    if (APIRET rc = m.refresh(s.fd)) return rc;
    if (APIRET rc = write_refusal(s, m)) return rc;
    off_t pos;
    ULONG n;
    if (APIRET rc = stream_range(s, m, cb, true, &pos, &n)) return rc;
    const ssize_t put = ::pwrite(s.fd, buf, n, pos);
    if (put < 0) return write_error(errno);
    if (put != static_cast<ssize_t>(n)) return ERROR_WRITE_FAULT;
    ::lseek(s.fd, pos + put, SEEK_SET);
    if (actual) *actual = n;
    return NO_ERROR;
}

}  // namespace os2fs
