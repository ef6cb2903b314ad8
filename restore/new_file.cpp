// The new file an entry is restored into: made beside its target under a
// name of its own, filled, given its time, attributes and permissions, and
// only then moved over the target's name in one step. Until that moment the
// file the user has stays as it was; a kill leaves at most the new file
// (docs/restore.md names it).
#include <cstdio>
#include <cstring>

#include "restore/file_restore.h"

namespace restore {

namespace {

// Reservations start where a file passes this size (for less the first
// write finds the room) and go at most this far ahead of the writes.
constexpr std::uint64_t RESERVE_FROM = 1u << 20;
constexpr std::uint64_t RESERVE_STEP_LIMIT = 64u << 20;
// Names tried before the create gives up (each taken by another file).
constexpr int NAME_TRIES = 16;

// Length of the directory part of path, its last separator included.
std::size_t directory_length(const char* path) {
    std::size_t cut = (path[0] != 0 && path[1] == ':') ? 2 : 0;
    for (std::size_t i = cut; path[i] != 0; ++i)
        if (path[i] == '\\' || path[i] == '/') cut = i + 1;
    return cut;
}

// "zlxxxxxx.$$$" in the directory of path: an 8.3 name, so that it can be
// made on any disk (a FAT disk keeps it in capitals), from a count that
// starts at the time of the first one (runs at the same time, or the
// leftovers of a killed one, seldom meet). In small letters only the name
// exactly as given can be that file on a host directory: the layer makes
// and moves it without looking first.
bool build_new_name(file_restore& restore, const char* path) {
    if (restore.new_name_serial == 0) {
        DATETIME now{};
        DosGetDateTime(&now);
        restore.new_name_serial = 1u + ((now.minutes * 60u + now.seconds) * 100u + now.hundredths) * 97u;
    }
    const std::size_t dir = directory_length(path);
    const unsigned serial = restore.new_name_serial++ & 0xFFFFFFu;
    if (dir + 13 > sizeof restore.new_name) return false;
    std::memcpy(restore.new_name, path, dir);
    std::snprintf(restore.new_name + dir, sizeof restore.new_name - dir, "zl%06x.$$$", serial);
    return true;
}

}  // namespace

std::uint32_t create_new_file(file_restore& restore, const char* path) {
    constexpr ULONG flags = OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
    constexpr ULONG mode = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                           OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_PRIVATE;
    restore.reserved_to = 0;
    restore.reserving = true;
    APIRET rc = ERROR_OPEN_FAILED;
    for (int attempt = 0; attempt < NAME_TRIES && rc == ERROR_OPEN_FAILED; ++attempt) {
        if (!build_new_name(restore, path)) return ERROR_FILENAME_EXCED_RANGE;
        ULONG action = 0;
        HFILE handle = 0;
        rc = DosOpen(restore.new_name, &handle, &action, 0, FILE_NORMAL, flags, mode, nullptr);
        if (rc == NO_ERROR) {
            restore.target = target_kind::file;
            restore.handle = handle;
        }
    }
    return rc;
}

void reserve_ahead(file_restore& restore, std::uint32_t pending) {
    const std::uint64_t need = restore.bytes_written + pending;
    if (!restore.reserving || need <= restore.reserved_to) return;
    const std::uint64_t ahead = restore.bytes_written < RESERVE_STEP_LIMIT ? restore.bytes_written : RESERVE_STEP_LIMIT;
    std::uint64_t end = need + ahead;
    if (end > restore.stored_size) end = need > restore.stored_size ? need : restore.stored_size;
    if (end < RESERVE_FROM) return;
    const std::uint64_t from = restore.reserved_to;
    if (DosReserveSpace(restore.handle, static_cast<LONGLONG>(from), static_cast<LONGLONG>(end - from)) != NO_ERROR) {
        restore.reserving = false;
        return;
    }
    restore.reserved_to = end;
}

void finish_new_file(file_restore& restore) {
    // Only the last-write date and time change: a zero access date and
    // time are left alone, and the attributes of the new file are the
    // archive bit alone, so nothing needs to be read first.
    if (!restore.options->keep_restore_time) {
        FILESTATUS3 info{};
        info.fdateLastWrite = restore.stored_date;
        info.ftimeLastWrite = restore.stored_time;
        info.attrFile = FILE_ARCHIVED;
        DosSetFileInfo(restore.handle, FIL_STANDARD, &info, sizeof info);
    }
    // The stored owner and mode, set after the time and attributes (which
    // may touch the owner write bit); without them the permissions of an
    // ordinary create.
    if (!record_to_finished_file(restore)) DosPublishFile(restore.handle);
}

std::uint32_t put_new_file_in_place(file_restore& restore) {
    ULONG flags = 0;
    if (restore.old_handle != 0) {
        DosClose(restore.old_handle);
        restore.old_handle = 0;
        flags = MOVE_REPLACE;
    } else if (overwrite_allowed(EXISTS_NOT_MORE_RECENT, restore.options->overwrite_mode) != 0) {
        // A link that leads nowhere in the drive (seen as no file) has no
        // time to compare: it is older, and the link itself goes.
        flags = MOVE_REPLACE_LINK;
    }
    const APIRET rc = DosCloseNewFile(restore.handle, restore.target_name, flags);
    restore.handle = 0;
    restore.target = target_kind::none;
    return rc;
}

void discard_new_file(file_restore& restore) {
    if (restore.target == target_kind::file) DosCloseNewFile(restore.handle, nullptr, 0);
    restore.handle = 0;
    restore.target = target_kind::none;
    if (restore.old_handle != 0) DosClose(restore.old_handle);
    restore.old_handle = 0;
}

}  // namespace restore
