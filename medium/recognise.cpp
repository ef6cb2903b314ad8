// What a disk holds, one answer for the backup program and the readers: a
// raw disk's volume header or a file-mode disk's first archive file, taken
// into a disk_found; and a reader's way of opening a disk, which tests for
// a raw disk first unless told otherwise and so chooses the backend.
#include <cstring>

#include "medium/backend_parts.h"

namespace medium {

void take_volume_header(const volume_header& header, const char* base, disk_found& found) {
    found = disk_found{};
    if (base != nullptr && !names_base(header, base)) return;
    found.numbered = names_disk(header);
    if (found.numbered) std::memcpy(found.digits, disk_digits(header), 3);
    found.stamp = header.stamp;
    found.stream_bytes = header.stream_bytes;
    found.recorded_block_size = header.block_size;
    if (header.marker == VOLUME_MARKER && found.numbered) found.content = disk_content::backup;
    // Whether an old disk needs a number is the program's question.
    if (header.marker == OLD_VOLUME_MARKER) found.content = disk_content::old_version;
}

void take_archive_file(const archive_search& search, disk_found& found) {
    found = disk_found{};
    found.content = disk_content::backup;
    found.numbered = true;
    std::memcpy(found.digits, found_digits(search), 3);
    found.stamp = {.date = search.date, .time = search.time};
    found.stream_bytes = search.size;
    found.block_size = FILE_BLOCK_SIZE;
    found.recorded_block_size = FILE_BLOCK_SIZE;
}

namespace {

// The raw test passed: track 0's header says whether this is a raw disk a
// reader takes. The drive stays open for a raw disk or an old one.
bool raw_disk_for_reading(medium& m, disk_found& found) {
    trace(m, steps_of(m).label_before);
    volume_header header;
    if (!read_volume_header(m, header)) return false;
    take_volume_header(header, m.archive_base, found);
    found.block_size = track_size(m.geometry);
    if (found.content == disk_content::backup) return true;
    return found.content == disk_content::old_version && found.numbered && m.take_old_version;
}

}  // namespace

APIRET recognise_for_reading(medium& m, disk_found& found) {
    found = disk_found{};
    if (m.raw != raw_choice::never) {
        // The drive stays as the raw test left it until it is released.
        const raw_test_result tested = test_raw_drive(m);
        if (tested != raw_test_result::not_raw) m.ops = &raw_backend;
        if (tested == raw_test_result::fatal) return ERROR_GEN_FAILURE;
        if (tested == raw_test_result::raw && raw_disk_for_reading(m, found)) return NO_ERROR;
    }
    found = disk_found{};
    leave_raw_test(m, m.raw != raw_choice::only);
    m.ops = &file_backend;
    if (m.raw == raw_choice::only) return NO_ERROR;
    file_backend.recognise(m, found, false);
    file_backend.end_recognition(m);
    return NO_ERROR;
}

}  // namespace medium
