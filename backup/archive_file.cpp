/*
 * Finds, creates, cuts to size and closes the file that holds one disk's part of the backup, with
 * all state kept in disk_state. A search spans several calls: find_archive_file leaves its handle
 * in disk.search and the match in found_name, which delete_archive_file then removes. Opening sets
 * archive_file and disk_started, which closing tests. The timestamp taken while opening disk 1 is
 * the one closing puts on the file.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "backup/disk.h"
#include "backup/options.h"
#include "common/format.h"
#include "screen/screen.h"

namespace {

constexpr int BASE_AT = 2;         // "A:" before the base name
constexpr int BASE_LENGTH = 8;
constexpr int DIGITS_AT = 11;      // "A:ZARNPACK." before the digits
constexpr std::int32_t SMALL_DISK = 3000000;
constexpr std::int32_t SIZE_MARGIN = 8192;

// "ZARNPACK.001" passes; "ZARNPACK.01" fails on length and "ZARNPACK.BAK" on its digits. The base
// is not compared here, since the search pattern has fixed it.
bool is_archive_name(const char* name, std::size_t length) {
    if (length != BASE_LENGTH + 4 || name[BASE_LENGTH] != '.') return false;
    for (int i = BASE_LENGTH + 1; i < BASE_LENGTH + 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

void show_step(const char* text, unsigned value) { trace_step(text, value); }

}  // namespace

// Points into archive_name, so the text changes whenever the name does: "A:ZARNPACK.001" gives
// "001".
const char* disk_text(const disk_state& disk) { return disk.archive_name + DIGITS_AT; }

// Each call gives the next match and leaves the search open. False means none is left or the
// search failed; the handle is then gone and a further call starts from the beginning.
bool find_archive_file(disk_state& disk) {
    FILEFINDBUF3 found{};
    ULONG count = 1;
    APIRET rc;
    if (disk.search == 0) {
        trace_point(668);
        std::string pattern(disk.archive_name, BASE_AT + BASE_LENGTH);
        pattern += ".*";
        // HDIR_CREATE asks for a search handle of its own, which DosFindFirst stores over it.
        // After a failure it must go back to 0, or the next call would try to continue a search
        // that does not exist.
        disk.search = HDIR_CREATE;
        rc = DosFindFirst(pattern.c_str(), &disk.search, FILE_NORMAL, &found, sizeof found, &count,
                          FIL_STANDARD);
        if (rc != NO_ERROR) {
            disk.search = 0;
            return false;
        }
    } else {
        trace_point(681);
        rc = DosFindNext(disk.search, &found, sizeof found, &count);
    }
    while (rc == NO_ERROR) {
        trace_point(685);
        if ((found.attrFile & FILE_DIRECTORY) == 0 && is_archive_name(found.achName, found.cchName)) {
            // The name check has fixed the length at 12, so this needs 13 bytes with the
            // terminating zero.
            std::memcpy(disk.found_name, found.achName, found.cchName);
            disk.found_name[found.cchName] = '\0';
            disk.found_date = found.fdateLastWrite;
            disk.found_time = found.ftimeLastWrite;
            return true;
        }
        // DosFindNext overwrites count with the number of entries returned, so it is set again
        // before each call.
        count = 1;
        trace_point(681);
        rc = DosFindNext(disk.search, &found, sizeof found, &count);
    }
    end_archive_search(disk);
    return false;
}

void end_archive_search(disk_state& disk) {
    if (disk.search != 0) DosFindClose(disk.search);
    disk.search = 0;
}

// Needs a preceding find_archive_file that returned true. The drive comes from archive_name: "A:"
// and "ZARNPACK.001" make the path. A failed delete is not reported.
void delete_archive_file(disk_state& disk) {
    trace_point(696);
    std::string path(disk.archive_name, BASE_AT);
    path += disk.found_name;
    DosDelete(path.c_str());
}

// Space to reserve when the file is created: 1457664 free bytes give 1449472. With 8192 or less,
// or more than 3000000, it is 0 and the file grows as it is written. The lower bound also keeps
// the difference positive before the cast.
std::uint32_t initial_archive_size(std::int32_t free_space) {
    if (free_space > SIZE_MARGIN && free_space <= SMALL_DISK)
        return static_cast<std::uint32_t>(free_space - SIZE_MARGIN);
    return 0;
}

int open_archive_file(disk_state& disk, std::int32_t free_space) {
    trace_point(618);
    // With /V every block is written through and read back from the medium,
    // never from a cache. Without it the blocks may stay in the host's cache
    // until the disk is closed, which flushes them all at once: one sync per
    // disk instead of one per block, and the disk is complete before the user
    // is asked to change it.
    const ULONG through = disk.verify ? OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_NO_CACHE : 0;
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(disk.archive_name, &handle, &action, initial_archive_size(free_space), FILE_NORMAL,
                        OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                            OPEN_FLAGS_FAIL_ON_ERROR | through,
                        nullptr);
    if (rc != NO_ERROR) {
        char note[96];
        std::snprintf(note, sizeof note, "%.75s:%d", "Error opening archive file", static_cast<int>(rc));
        set_disk_note(note);
        return -1;
    }
    // Set only after a successful open, so a failed one leaves the earlier handle and flag as they
    // were.
    disk.archive_file = handle;
    disk.disk_started = true;
    if (disk.disk_number == 1) {
        FILESTATUS3 info{};
        rc = DosQueryFileInfo(handle, FIL_STANDARD, &info, sizeof info);
        show_step("DosQueryFileInfo", rc);
        disk.stamp_date = info.fdateLastWrite;
        disk.stamp_time = info.ftimeLastWrite;
        // The time is packed with seconds in steps of two: 0x6B2F is 13:25:30, its low five bits
        // holding 15.
        show_step("secs", (disk.stamp_time & 0x1F) * 2u);
        show_step("mins", (disk.stamp_time >> 5) & 0x3F);
        show_step("hours", disk.stamp_time >> 11);
        show_step("day", disk.stamp_date & 0x1F);
        show_step("month", (disk.stamp_date >> 5) & 0x0F);
        // Years count from 1980, so 2024 shows as 44.
        show_step("year", disk.stamp_date >> 9);
    }
    trace_point(660);
    return 0;
}

void close_archive_file(disk_state& disk) {
    if (!disk.disk_started || disk.archive_file == 0) return;
    trace_point(556);
    DosResetBuffer(disk.archive_file);
    FILESTATUS3 info{};
    // Read first so that the attributes and the other times go back unchanged; only the last write
    // date and time are replaced.
    if (DosQueryFileInfo(disk.archive_file, FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
        info.fdateLastWrite = disk.stamp_date;
        info.ftimeLastWrite = disk.stamp_time;
        APIRET rc = DosSetFileInfo(disk.archive_file, FIL_STANDARD, &info, sizeof info);
        show_step("DosSetFileInfo", rc);
    }
    DosClose(disk.archive_file);
    // A second call now returns at the first test.
    disk.archive_file = 0;
    trace_point(565);
}

// Cuts off reserved space that was not used, so it has to run while the file is still open.
void truncate_archive_file(disk_state& disk, std::uint32_t disk_bytes) {
    trace_point(546);
    DosSetFileSizeL(disk.archive_file, static_cast<LONGLONG>(disk_bytes));
}
