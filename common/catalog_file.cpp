#include "common/catalog_file.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto RETRY_WHILE_WRITING = std::chrono::seconds(1);
constexpr ULONG RETRY_AT_END_MS = 250;
constexpr std::uint8_t CUT_FILL = 0xFF;

bool write_all(HFILE handle, const void* bytes, std::size_t count, APIRET& error) {
    ULONG written = 0;
    const APIRET rc = DosWrite(handle, bytes, static_cast<ULONG>(count), &written);
    if (rc == NO_ERROR && written == count) return true;
    error = rc != NO_ERROR ? rc : ERROR_DISK_FULL;
    return false;
}

void lose(catalog_file& catalog, APIRET error, bool at_open) {
    if (catalog.error == NO_ERROR) {
        catalog.error = error;
        catalog.error_at_open = at_open;
    }
}

// Where the last line of the file starts, read as every reader reads lines:
// 16 fixed bytes unseen, then up to a CR, then one more byte.
struct line_scan {
    enum { fixed, name, after_cr } state = fixed;
    std::size_t fixed_left = CATALOG_FIXED_SIZE;
    LONGLONG line_start = 0;
};

void scan_bytes(line_scan& scan, const std::uint8_t* bytes, std::size_t count, LONGLONG offset) {
    for (std::size_t i = 0; i < count;) {
        switch (scan.state) {
        case line_scan::fixed: {
            const std::size_t step = count - i < scan.fixed_left ? count - i : scan.fixed_left;
            scan.fixed_left -= step;
            i += step;
            if (scan.fixed_left == 0) scan.state = line_scan::name;
            break;
        }
        case line_scan::name: {
            const void* cr = std::memchr(bytes + i, CATALOG_CR, count - i);
            if (cr == nullptr) return;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - bytes) + 1;
            scan.state = line_scan::after_cr;
            break;
        }
        case line_scan::after_cr:
            ++i;
            scan = {};
            scan.line_start = offset + static_cast<LONGLONG>(i);
            break;
        }
    }
}

// A catalog that does not end with CR LF had its last line cut (a full disk,
// a kill): that line is ended, read from the start of the file to find where
// it begins. Only then does this run's first line start a line of its own.
APIRET end_cut_line(HFILE handle, LONGLONG end) {
    std::uint8_t tail[CATALOG_END_SIZE] = {};
    const LONGLONG tail_size = end < 2 ? end : 2;
    LONGLONG position = 0;
    APIRET rc = DosSetFilePtrL(handle, end - tail_size, FILE_BEGIN, &position);
    ULONG got = 0;
    if (rc == NO_ERROR) rc = DosRead(handle, tail, static_cast<ULONG>(tail_size), &got);
    if (rc != NO_ERROR) return rc;
    if (got == 2 && tail[0] == CATALOG_CR && tail[1] == CATALOG_LF) return NO_ERROR;

    constexpr ULONG CHUNK = 32768;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[CHUNK]);
    if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;
    rc = DosSetFilePtrL(handle, 0, FILE_BEGIN, &position);
    line_scan scan;
    for (LONGLONG offset = 0; rc == NO_ERROR && offset < end; offset += got) {
        rc = DosRead(handle, buffer.get(), CHUNK, &got);
        if (rc == NO_ERROR && got == 0) break;
        if (rc == NO_ERROR) scan_bytes(scan, buffer.get(), got, offset);
    }
    if (rc == NO_ERROR) rc = DosSetFilePtrL(handle, 0, FILE_END, &position);
    if (rc != NO_ERROR) return rc;
    std::uint8_t ending[CATALOG_FIXED_SIZE + CATALOG_END_SIZE];
    const auto cut = static_cast<std::size_t>(end - scan.line_start);
    const std::size_t count = cut_line_ending(cut, scan.state == line_scan::after_cr, ending);
    APIRET error = NO_ERROR;
    if (count > 0 && !write_all(handle, ending, count, error)) return error;
    return NO_ERROR;
}

// One try at the file. A sharing violation leaves the catalog waiting.
bool try_open(catalog_file& catalog) {
    const ULONG share = catalog.exclusive ? OPEN_SHARE_DENYREADWRITE : OPEN_SHARE_DENYWRITE;
    const ULONG errors = catalog.exclusive ? 0 : OPEN_FLAGS_FAIL_ON_ERROR;
    HFILE handle = 0;
    ULONG action = 0;
    // Read access too, for the look at the file's last bytes.
    APIRET rc = DosOpen(CATALOG_FILE_NAME, &handle, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | share | OPEN_FLAGS_SEQUENTIAL | errors, nullptr);
    if (rc == ERROR_SHARING_VIOLATION) {
        catalog.waiting = true;
        return false;
    }
    catalog.waiting = false;
    if (rc != NO_ERROR) {
        lose(catalog, rc, true);
        return false;
    }
    LONGLONG end = 0;
    rc = DosSetFilePtrL(handle, 0, FILE_END, &end);
    if (rc == NO_ERROR && end > 0) rc = end_cut_line(handle, end);
    if (rc != NO_ERROR) {
        DosClose(handle);
        lose(catalog, rc, false);
        return false;
    }
    catalog.handle = handle;
    catalog.open = true;
    return true;
}

// Writes what was kept while waiting, in one piece.
bool write_kept(catalog_file& catalog) {
    if (catalog.kept.empty()) return true;
    APIRET error = NO_ERROR;
    const bool written = write_all(catalog.handle, catalog.kept.data(), catalog.kept.size(), error);
    catalog.kept.clear();
    catalog.kept.shrink_to_fit();
    if (!written) {
        lose(catalog, error, false);
        catalog_close(catalog);
    }
    return written;
}

bool keep_line(catalog_file& catalog, const catalog_line& line) {
    const std::size_t at = catalog.kept.size();
    try {
        catalog.kept.resize(at + catalog_line_size(line));
    } catch (const std::bad_alloc&) {
        lose(catalog, ERROR_NOT_ENOUGH_MEMORY, false);
        catalog.waiting = false;
        catalog.kept.clear();
        return false;
    }
    encode_catalog_line(line, catalog.kept.data() + at, catalog.kept.size() - at);
    return true;
}

// Room for the fixed fields, and for a name in pieces of this size.
constexpr std::size_t LINE_BUFFER_SIZE = CATALOG_FIXED_SIZE + 2 * CCHMAXPATH + CATALOG_END_SIZE;

}  // namespace

std::size_t cut_line_ending(std::size_t cut_length, bool ends_with_cr, std::uint8_t* out) {
    if (cut_length == 0) return 0;
    if (cut_length >= CATALOG_FIXED_SIZE && ends_with_cr) {
        out[0] = CATALOG_LF;
        return 1;
    }
    std::size_t count = 0;
    while (cut_length + count < CATALOG_FIXED_SIZE) out[count++] = CUT_FILL;
    out[count++] = CATALOG_CR;
    out[count++] = CATALOG_LF;
    return count;
}

bool catalog_open(catalog_file& catalog, bool exclusive) {
    catalog_close(catalog);
    catalog = {};
    catalog.exclusive = exclusive;
    try_open(catalog);
    catalog.next_try = clock_type::now() + RETRY_WHILE_WRITING;
    return catalog_takes_lines(catalog);
}

bool catalog_takes_lines(const catalog_file& catalog) { return catalog.open || catalog.waiting; }

bool catalog_write_line(catalog_file& catalog, const catalog_line& line) {
    if (catalog.waiting) {
        if (!keep_line(catalog, line)) return false;
        const auto now = clock_type::now();
        if (now < catalog.next_try) return true;
        catalog.next_try = now + RETRY_WHILE_WRITING;
        if (!try_open(catalog)) return catalog.waiting;
        return write_kept(catalog);
    }
    if (!catalog.open) return false;
    // The line goes out with one write where it fits the buffer (always, for
    // names the programs make). A disk that fills up still leaves the bytes
    // that fitted, a partial last line, and nothing more: the layer writes
    // on until the disk refuses and then reports the short write, so the file
    // ends exactly as after field-by-field writes.
    std::uint8_t buffer[LINE_BUFFER_SIZE];
    catalog_line head = line;
    head.name = {};
    encode_catalog_line(head, buffer, sizeof buffer);
    std::size_t fill = CATALOG_FIXED_SIZE;
    bool written = true;
    APIRET error = NO_ERROR;
    for (std::size_t done = 0; written && done < line.name.size();) {
        std::size_t chunk = line.name.size() - done;
        if (chunk > sizeof buffer - fill) chunk = sizeof buffer - fill;
        for (std::size_t i = 0; i < chunk; ++i) {
            const auto c = static_cast<std::uint8_t>(line.name[done + i]);
            buffer[fill + i] = c == CATALOG_CR ? static_cast<std::uint8_t>('?') : c;  // a CR would end the line
        }
        fill += chunk;
        done += chunk;
        if (done < line.name.size() || fill + CATALOG_END_SIZE > sizeof buffer) {
            written = write_all(catalog.handle, buffer, fill, error);
            fill = 0;
        }
    }
    buffer[fill] = CATALOG_CR;
    buffer[fill + 1] = CATALOG_LF;
    if (written) written = write_all(catalog.handle, buffer, fill + CATALOG_END_SIZE, error);
    if (!written) {
        lose(catalog, error, false);
        catalog_close(catalog);
    }
    return written;
}

bool catalog_finish(catalog_file& catalog, void (*waiting_note)(void* context), void* context) {
    bool noted = false;
    while (catalog.waiting && !try_open(catalog)) {
        if (!catalog.waiting) break;
        if (!noted && waiting_note != nullptr) waiting_note(context);
        noted = true;
        DosSleep(RETRY_AT_END_MS);
    }
    if (catalog.open) write_kept(catalog);
    catalog_close(catalog);
    return !catalog_lost(catalog);
}

void catalog_close(catalog_file& catalog) {
    if (catalog.open) DosClose(catalog.handle);
    catalog.open = false;
    catalog.handle = 0;
    if (catalog.waiting && !catalog.kept.empty()) lose(catalog, ERROR_SHARING_VIOLATION, true);
    catalog.waiting = false;
    catalog.kept.clear();
}

bool catalog_lost(const catalog_file& catalog) { return catalog.error != NO_ERROR; }

const char* catalog_loss_text(const catalog_file& catalog) {
    return catalog.error_at_open ? "Error opening catalog file ZARNSAV.DIR" : "Error writing catalog file ZARNSAV.DIR";
}
