#include "common/catalog_file.h"

#include <cstddef>

namespace {

bool write_all(HFILE handle, const void* bytes, std::size_t count) {
    ULONG written = 0;
    const APIRET rc = DosWrite(handle, bytes, static_cast<ULONG>(count), &written);
    return rc == NO_ERROR && written == count;
}

// Room for the fixed fields, and for a name in pieces of this size.
constexpr std::size_t LINE_BUFFER_SIZE = CATALOG_FIXED_SIZE + 2 * CCHMAXPATH + CATALOG_END_SIZE;

}  // namespace

bool catalog_open(catalog_file& catalog, bool exclusive) {
    catalog_close(catalog);
    const ULONG share = exclusive ? OPEN_SHARE_DENYREADWRITE : OPEN_SHARE_DENYWRITE;
    const ULONG errors = exclusive ? 0 : OPEN_FLAGS_FAIL_ON_ERROR;
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(CATALOG_FILE_NAME, &handle, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_WRITEONLY | share | OPEN_FLAGS_SEQUENTIAL | errors, nullptr);
    if (rc != NO_ERROR) return false;
    LONGLONG end = 0;
    rc = DosSetFilePtrL(handle, 0, FILE_END, &end);
    if (rc != NO_ERROR) {
        DosClose(handle);
        return false;
    }
    catalog.handle = handle;
    catalog.open = true;
    return true;
}

bool catalog_write_line(catalog_file& catalog, const catalog_line& line) {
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
            written = write_all(catalog.handle, buffer, fill);
            fill = 0;
        }
    }
    buffer[fill] = CATALOG_CR;
    buffer[fill + 1] = CATALOG_LF;
    if (written) written = write_all(catalog.handle, buffer, fill + CATALOG_END_SIZE);
    if (!written) catalog_close(catalog);
    return written;
}

void catalog_close(catalog_file& catalog) {
    if (catalog.open) DosClose(catalog.handle);
    catalog.open = false;
    catalog.handle = 0;
}
