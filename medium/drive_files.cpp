// File mode, the drive as a whole: its free space (after a probe file shows
// the disk is there and writable), whether its medium is removable, and
// clearing it of every file (/K, or D at "Not enough space on disk").
#include <string>

#include "common/disk_ioctl.h"
#include "medium/backend_parts.h"

namespace medium {

namespace {

constexpr std::int32_t SMALL_DISK = 3000000;
constexpr std::int32_t SIZE_MARGIN = 8192;

std::string drive_path(const medium& m, const char* rest) {
    std::string path(1, m.drive_letter);
    path += ':';
    path += rest;
    return path;
}

void clear_protection(const std::string& path, ULONG attributes) {
    constexpr ULONG protection = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;
    if ((attributes & protection) == 0) return;
    FILESTATUS3 info{};
    if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info) != NO_ERROR) return;
    info.attrFile &= ~protection;
    DosSetPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info, 0);
}

bool skipped_name(const FILEFINDBUF3& found) { return found.cchName == 0 || found.achName[0] == '.'; }

constexpr ULONG ANY_FILE = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

void delete_files(const std::string& directory) {
    const std::string pattern = directory + "*";
    FILEFINDBUF3 found{};
    ULONG count = 1;
    HDIR handle = HDIR_CREATE;
    APIRET rc = DosFindFirst(pattern.c_str(), &handle, ANY_FILE, &found, sizeof found, &count, FIL_STANDARD);
    if (rc != NO_ERROR) return;
    while (rc == NO_ERROR) {
        if (!skipped_name(found) && (found.attrFile & FILE_DIRECTORY) == 0) {
            const std::string path = directory + std::string(found.achName, found.cchName);
            clear_protection(path, found.attrFile);
            DosDelete(path.c_str());
        }
        count = 1;
        rc = DosFindNext(handle, &found, sizeof found, &count);
    }
    DosFindClose(handle);
}

void empty_directory(const std::string& directory);

// Empties and removes every subdirectory; a path grown too long for a
// search pattern stops the descent.
void remove_subdirectories(const std::string& directory) {
    const std::string pattern = directory + "*";
    FILEFINDBUF3 found{};
    constexpr ULONG directories = MUST_HAVE_DIRECTORY | FILE_DIRECTORY | ANY_FILE;
    HDIR handle = HDIR_CREATE;
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &handle, directories, &found, sizeof found, &count, FIL_STANDARD);
    if (rc != NO_ERROR) return;
    if (pattern.size() > 256) {
        DosFindClose(handle);
        return;
    }
    while (rc == NO_ERROR) {
        const std::string name(found.achName, found.cchName);
        if ((found.attrFile & FILE_DIRECTORY) != 0 && name != "." && name != "..") {
            const std::string path = directory + name;
            clear_protection(path, found.attrFile);
            empty_directory(path + "\\");
            DosDeleteDir(path.c_str());
        }
        count = 1;
        rc = DosFindNext(handle, &found, sizeof found, &count);
    }
    DosFindClose(handle);
}

// Deletes every file in directory (its path ends with a backslash), then
// empties and removes every subdirectory. Failures are ignored.
void empty_directory(const std::string& directory) {
    delete_files(directory);
    remove_subdirectories(directory);
}

APIRET open_probe_file(const char* probe, HFILE& handle) {
    ULONG action = 0;
    return DosOpen(probe, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_SEQUENTIAL |
                       OPEN_FLAGS_FAIL_ON_ERROR,
                   nullptr);
}

// A probe file left by an earlier run (killed between creating and deleting
// it, or given attributes since) is removed, so that it cannot make a good
// disk look unusable. True when there was one to remove.
bool remove_leftover_probe(const char* probe) {
    FILESTATUS3 info{};
    if (DosQueryPathInfo(probe, FIL_STANDARD, &info, sizeof info) != NO_ERROR) return false;
    if ((info.attrFile & FILE_DIRECTORY) != 0) return false;
    clear_protection(probe, info.attrFile);
    return DosDelete(probe) == NO_ERROR;
}

enum class drive_kind { removable, fixed, unknown };

// Asks the drive itself whether its medium is removable. A drive that cannot
// be opened as a device counts as fixed; `unknown` is a failed query.
// trace_query marks the query with its step number (/K's check).
drive_kind ask_drive_kind(const medium& m, bool trace_query, APIRET& rc) {
    const std::string drive = drive_path(m, "");
    HFILE handle = 0;
    ULONG action = 0;
    rc = DosOpen(drive.c_str(), &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_FLAGS_DASD | OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_FAIL_ON_ERROR, nullptr);
    if (rc != NO_ERROR) return drive_kind::fixed;
    BYTE answer = 0;
    rc = disk_command(handle, DSK_BLOCKREMOVABLE, &answer);
    if (trace_query) trace(m, 81);
    DosClose(handle);
    if (rc != NO_ERROR) return drive_kind::unknown;
    return answer != 0 ? drive_kind::fixed : drive_kind::removable;
}

}  // namespace

std::int32_t free_bytes(ULONG units_available, ULONG sectors_per_unit, ULONG bytes_per_sector) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(units_available) * sectors_per_unit * bytes_per_sector;
    return bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(bytes);
}

std::uint32_t initial_archive_size(std::int32_t free_space) {
    if (free_space > SIZE_MARGIN && free_space <= SMALL_DISK)
        return static_cast<std::uint32_t>(free_space - SIZE_MARGIN);
    return 0;
}

APIRET probe_free_space(const medium& m, std::int32_t& room) {
    trace(m, 583);
    char probe[] = "A:#ZARNSAV.###";
    probe[0] = m.drive_letter;
    HFILE handle = 0;
    // An existing probe file is opened and deleted like a new one; only one
    // that refuses the open is looked at and removed first.
    APIRET rc = open_probe_file(probe, handle);
    if (rc == ERROR_ACCESS_DENIED && remove_leftover_probe(probe)) rc = open_probe_file(probe, handle);
    if (rc != NO_ERROR) return rc;
    DosClose(handle);
    DosDelete(probe);

    FSALLOCATE allocation{};
    const ULONG drive = static_cast<ULONG>(m.drive_letter - 64);
    rc = DosQueryFSInfo(drive, FSIL_ALLOC, &allocation, sizeof allocation);
    if (rc != NO_ERROR) return rc;
    room = free_bytes(allocation.cUnitAvail, allocation.cSectorUnit, allocation.cbSector);
    return NO_ERROR;
}

// Files on a disk may be deleted wholesale only on removable media: a fixed
// drive is the user's own directory, never a backup disk to clear.
bool may_clear_files(medium& m, bool first_check) {
    APIRET rc = NO_ERROR;
    const drive_kind kind = ask_drive_kind(m, first_check, rc);
    if (kind == drive_kind::unknown && first_check) fatal(m, "Can't determine drive type", rc);
    return kind == drive_kind::removable;
}

void clear_files(medium& m) { empty_directory(drive_path(m, "\\")); }

}  // namespace medium
