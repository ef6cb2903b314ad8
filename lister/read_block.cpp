/*
 * Delivers the set block by block, going on to the next disk when the current one is used up.
 * lister_fetch_block finds a disk with bytes left, and lister_read_block reads and checks one
 * block there, asking the user about damage. The answer comes back as a character that decides
 * whether the block is ready, dropped or ends the run. Both work on the counters in the disk,
 * which move on only once a block is settled.
 */
#include <algorithm>

#include "common/crc.h"
#include "common/format.h"
#include "lister/console.h"
#include "lister/disk.h"

namespace {

// Reads n bytes of the block at the current place; false on any failure or
// a short read. *delivered is what arrived.
bool read_raw_bytes(lister_disk& disk, std::uint32_t n, std::uint32_t* delivered) {
    *delivered = 0;
    // A raw read fetches the whole track whatever n is; bytes beyond n are left out of the
    // delivered count.
    if (disk.raw) {
        std::uint32_t track_bytes = 0;
        if (!read_logical_track(disk.handle, disk.geometry, disk.next_track, disk.block, &track_bytes))
            return false;
        *delivered = std::min(track_bytes, n);
        return track_bytes >= n;
    }
    ULONG actual = 0;
    const APIRET rc = DosRead(disk.handle, disk.block, n, &actual);
    *delivered = actual;
    return rc == NO_ERROR && actual == n;
}

// Before a retry: back to the start of the same block.
void reposition(lister_disk& disk) {
    if (disk.raw) return;  // the same track is read again
    // bytes_read has not yet been advanced for this block, so it is still the block's start.
    ULONG position = 0;
    DosSetFilePtr(disk.handle, static_cast<LONG>(disk.bytes_read), FILE_BEGIN, &position);
}

// The size test comes first, so the header fields are read only when n covers them. A data length
// of 32762 fits a block of 32768, and the first record must start inside the block.
bool block_consistent(const std::uint8_t* block, std::uint32_t n) {
    return n >= BLOCK_HEADER_SIZE && block::data_length(block) + 6u == n && block::first_record(block) < n;
}

char aborted() {
    console_line("Floppy disk read - Aborted");
    return 'a';
}

}  // namespace

char lister_read_block(lister_disk& disk, int* block_errors) {
    // The last block of a disk may be short: with 40000 bytes left and blocks of 32768, the second
    // has 7232. bytes_left must be positive here, which the loop in lister_fetch_block ensures.
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(disk.block_size, disk.bytes_left));
    char result = 0;
    std::uint32_t delivered = 0;
    while (true) {
        const bool read_ok = read_raw_bytes(disk, n, &delivered);
        if (!read_ok || !block_consistent(disk.block, n)) {
            const char answer =
                console_ask("Floppy read error - Abort, Retry, Skip file, Next floppy", "arsn");
            if (answer == 'a') return aborted();
            if (answer == 'r') {
                reposition(disk);
                continue;
            }
            result = answer;
            break;
        }
        // The length has been checked against n, so the CRC cannot run past the block.
        const int length = block::data_length(disk.block);
        if (crc_add(0, disk.block + BLOCK_HEADER_SIZE, length) == block::crc(disk.block)) break;
        // Counted at each failed check: a block retried once that fails again adds 2.
        ++*block_errors;
        const char answer =
            console_ask("Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy", "airsn");
        if (answer == 'a') return aborted();
        if (answer == 'r') {
            reposition(disk);
            continue;
        }
        // Ignore leaves the result at 0, so the damaged block is passed on as ready.
        if (answer != 'i') result = answer;
        break;
    }
    // A skipped block is consumed as well.
    disk.bytes_read += n;
    disk.bytes_left -= n;
    if (disk.raw) ++disk.next_track;
    // If too little arrived, the buffer may still hold an earlier block's header, so its flag is
    // not consulted.
    disk.last_block = delivered >= static_cast<std::uint32_t>(BLOCK_HEADER_SIZE) && block::last_block(disk.block);
    return result;
}

fetched_block lister_fetch_block(lister_disk& disk, int* block_errors) {
    fetched_block fetched;
    // A disk that holds no stream bytes at all is passed by.
    while (disk.bytes_left <= 0) {
        if (disk.last_block) {
            fetched.kind = fetch_kind::end_of_set;
            return fetched;
        }
        const next_disk_result next = lister_next_disk(disk);
        if (next == next_disk_result::aborted) {
            fetched.kind = fetch_kind::aborted;
            return fetched;
        }
        // Stays set even if further disks are passed by before one with data is found.
        if (next == next_disk_result::restarted) fetched.restarted = true;
    }
    switch (lister_read_block(disk, block_errors)) {
    case 0:
        fetched.kind = fetch_kind::ready;
        // Points into the disk's own buffer, which the next read overwrites.
        fetched.block = disk.block;
        return fetched;
    case 'a':
        fetched.kind = fetch_kind::aborted;
        return fetched;
    case 'n':
        // Nothing left makes the next fetch leave this disk; Skip file drops just the block and
        // reads on here.
        disk.bytes_left = 0;
        [[fallthrough]];
    default:
        fetched.kind = fetch_kind::dropped;
        return fetched;
    }
}
