// Looking at what already stands where an entry is to go, and opening or
// creating the target with the directories on its way.
#include <cstring>

#include "restore/file_restore.h"

namespace restore {

namespace {

int compare_field(unsigned existing, unsigned stored) {
    if (existing > stored) return 1;
    if (existing < stored) return -1;
    return 0;
}

bool query_path(const char* path, FILESTATUS3& info) {
    return DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info) == NO_ERROR;
}

// Verify mode: the existing file, read only.
APIRET open_existing_to_verify(const char* path, HFILE& handle) {
    ULONG action = 0;
    constexpr ULONG mode =
        OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_FAIL_ON_ERROR | OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;
    return DosOpen(path, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                   mode, nullptr);
}

// A file to be replaced is held open for writing, denying writers, until
// its successor takes its name: it is refused as a write over it would be
// (read-only, in use, write-protected), and nobody changes it meanwhile.
APIRET hold_old_file(file_restore& restore, const char* path) {
    ULONG action = 0;
    constexpr ULONG mode =
        OPEN_FLAGS_FAIL_ON_ERROR | OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE;
    return DosOpen(path, &restore.old_handle, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, mode, nullptr);
}

}  // namespace

// Every directory on the way to path (not path itself).
bool make_path(const char* path, bool create_allowed, std::uint32_t& last_rc) {
    char partial[NAME_BUFFER_SIZE];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof partial) return false;
    std::memcpy(partial, path, length + 1);
    std::size_t i = 0;
    if (length >= 2 && path[1] == ':') i = 2;
    if (path[i] == '\\') ++i;
    for (; i + 1 < length; ++i) {
        if (partial[i] != '\\') continue;
        partial[i] = 0;
        const bool made = ensure_directory(partial, create_allowed, last_rc);
        partial[i] = '\\';
        if (!made) return false;
    }
    return true;
}

int compare_file_times(std::uint16_t existing_date, std::uint16_t existing_time,
                       std::uint16_t stored_date, std::uint16_t stored_time) {
    const int order[] = {
        compare_field(existing_date >> 9, stored_date >> 9),                  // year
        compare_field((existing_date >> 5) & 0xF, (stored_date >> 5) & 0xF),  // month
        compare_field(existing_date & 0x1F, stored_date & 0x1F),              // day
        compare_field(existing_time >> 11, stored_time >> 11),                // hours
        compare_field((existing_time >> 5) & 0x3F, (stored_time >> 5) & 0x3F),  // minutes
        compare_field(existing_time & 0x1F, stored_time & 0x1F),              // two-second units
    };
    for (int result : order)
        if (result != 0) return result;
    return 0;
}

int classify_existing(const file_restore& restore, const char* path, bool directory_entry) {
    FILESTATUS3 info{};
    if (!query_path(path, info)) return EXISTS_NOTHING;
    if ((info.attrFile & FILE_DIRECTORY) != 0) return directory_entry ? EXISTS_DIRECTORY : EXISTS_KIND_CONFLICT;
    if (directory_entry) return EXISTS_KIND_CONFLICT;
    int result = compare_file_times(info.fdateLastWrite, info.ftimeLastWrite, restore.stored_date,
                                    restore.stored_time) > 0
                     ? EXISTS_MORE_RECENT
                     : EXISTS_NOT_MORE_RECENT;
    if ((info.attrFile & (FILE_HIDDEN | FILE_SYSTEM)) != 0) result += EXISTS_HIDDEN_OR_SYSTEM;
    return result;
}

bool ensure_directory(const char* path, bool create_allowed, std::uint32_t& last_rc) {
    FILESTATUS3 info{};
    if (query_path(path, info)) {
        if ((info.attrFile & FILE_DIRECTORY) != 0) return true;
        last_rc = ERROR_ACCESS_DENIED;
        return false;
    }
    if (!create_allowed) {
        last_rc = ERROR_PATH_NOT_FOUND;
        return false;
    }
    const APIRET rc = DosCreateDir(path, nullptr);
    last_rc = rc;
    return rc == NO_ERROR;
}

int open_target(file_restore& restore, const char* path, unsigned overwrite, bool directory_entry, bool exists,
                std::uint32_t& last_rc) {
    restore.target = target_kind::none;
    last_rc = 0;
    HFILE handle = 0;
    if (restore.file_verify_only && !directory_entry) {
        const APIRET rc = open_existing_to_verify(path, handle);
        last_rc = rc;
        if (rc != NO_ERROR) return OUTCOME_NOT_FOUND;
        restore.target = target_kind::file;
        restore.handle = handle;
        return 0;
    }
    if (!directory_entry && exists) {
        if (overwrite == 0) {
            last_rc = ERROR_OPEN_FAILED;
            return static_cast<int>(ERROR_OPEN_FAILED);
        }
        const APIRET rc = hold_old_file(restore, path);
        last_rc = rc;
        if (rc != NO_ERROR) {
            restore.old_handle = 0;
            // Gone since it was looked at: made as a new file.
            if (rc != ERROR_OPEN_FAILED) return static_cast<int>(rc);
        }
    }
    // The new file, where its directories already stand (the usual case),
    // else after making them.
    if (!directory_entry) {
        const std::uint32_t rc = create_new_file(restore, path);
        last_rc = rc;
        if (rc == NO_ERROR) return 0;
        if (rc != ERROR_PATH_NOT_FOUND) {
            discard_new_file(restore);
            return static_cast<int>(rc);
        }
    }
    const bool create = !restore.file_verify_only;
    const int path_failure = restore.file_verify_only ? OUTCOME_NOT_FOUND : OUTCOME_INVALID_PATH;
    if (!make_path(path, create, last_rc)) {
        discard_new_file(restore);
        return path_failure;
    }
    if (directory_entry) {
        if (!ensure_directory(path, create, last_rc)) return path_failure;
        restore.target = target_kind::directory;
        last_rc = 0;
        return 0;
    }
    const std::uint32_t rc = create_new_file(restore, path);
    last_rc = rc;
    if (rc == NO_ERROR) return 0;
    discard_new_file(restore);
    return static_cast<int>(rc);
}

}  // namespace restore
