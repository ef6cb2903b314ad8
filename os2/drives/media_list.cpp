// Lists of media: ZARN_DRIVE_<L> holding several host paths separated by
// ":" (as PATH does). Which medium of a list is in the drive is kept per
// drive while the variable keeps its value; a new value starts again with
// its first medium. A single path is read at every call as it stands.
#include "os2/fs/fs_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace os2fs {

namespace {

struct DriveMedia {
    std::string value;  // the variable's value the index belongs to
    std::size_t current = 0;
};

std::mutex g_media_mutex;
DriveMedia g_media[26];

int drive_number(char drive) {
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    return drive >= 'A' && drive <= 'Z' ? drive - 'A' + 1 : 0;
}

void variable_name(int number, char (&var)[13]) {
    std::memcpy(var, "ZARN_DRIVE_A", sizeof var);
    var[11] = static_cast<char>('A' + number - 1);
}

// The mapping's value: the variable, or "/" for C: unmapped; null when the
// drive is not mapped.
const char* mapping_of(int number) {
    char var[13];
    variable_name(number, var);
    const char* value = std::getenv(var);
    if (!value && number == 3) return "/";
    return value;
}

// The non-empty paths of a value, in order.
std::vector<std::string> split_list(const char* value) {
    std::vector<std::string> paths;
    const char* p = value;
    for (;;) {
        const char* colon = std::strchr(p, ':');
        const std::size_t n = colon ? static_cast<std::size_t>(colon - p) : std::strlen(p);
        if (n) paths.emplace_back(p, n);
        if (!colon) break;
        p = colon + 1;
    }
    return paths;
}

// The index in use for this value of the drive's variable; a changed value
// starts at its first medium. Called with g_media_mutex held.
std::size_t& current_locked(int number, const char* value) {
    DriveMedia& m = g_media[number - 1];
    if (m.value != value) {
        m.value = value;
        m.current = 0;
    }
    return m.current;
}

}  // namespace

bool drive_target(int number, std::string* target) {
    const char* value = mapping_of(number);
    if (!value || !*value) return false;
    if (!std::strchr(value, ':')) {
        *target = value;
        return true;
    }
    const std::vector<std::string> paths = split_list(value);
    if (paths.empty()) return false;
    std::lock_guard lock(g_media_mutex);
    const std::size_t index = current_locked(number, value);
    *target = paths[index < paths.size() ? index : paths.size() - 1];
    return true;
}

}  // namespace os2fs

using namespace os2fs;

int os2_media_count(char drive) {
    const int number = drive_number(drive);
    const char* value = number ? mapping_of(number) : nullptr;
    if (!value) return 0;
    return static_cast<int>(split_list(value).size());
}

int os2_media_current(char drive) {
    const int number = drive_number(drive);
    const char* value = number ? mapping_of(number) : nullptr;
    if (!value || !std::strchr(value, ':')) return 0;
    std::lock_guard lock(g_media_mutex);
    return static_cast<int>(current_locked(number, value));
}

bool os2_media_insert(char drive, int index) {
    const int number = drive_number(drive);
    const char* value = number ? mapping_of(number) : nullptr;
    if (!value || index < 0 || index >= static_cast<int>(split_list(value).size())) return false;
    if (!std::strchr(value, ':')) return true;  // the one medium is always in
    std::lock_guard lock(g_media_mutex);
    current_locked(number, value) = static_cast<std::size_t>(index);
    return true;
}

bool os2_media_path(char drive, int index, char* out, unsigned size) {
    const int number = drive_number(drive);
    const char* value = number ? mapping_of(number) : nullptr;
    if (!value || index < 0 || size == 0) return false;
    const std::vector<std::string> paths = split_list(value);
    if (index >= static_cast<int>(paths.size())) return false;
    std::snprintf(out, size, "%s", paths[static_cast<std::size_t>(index)].c_str());
    return true;
}

bool os2_drive_cause(char drive, char* out, unsigned size) {
    const int number = drive_number(drive);
    if (!number || size == 0) return false;
    const char letter = static_cast<char>('A' + number - 1);
    char var[13];
    variable_name(number, var);
    std::string target;
    if (!drive_target(number, &target)) {
        std::snprintf(out, size, "drive %c: is not mapped: set %s", letter, var);
        return true;
    }
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        std::string reason = std::strerror(errno);
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        std::snprintf(out, size, "%s=%s: %s", var, target.c_str(), reason.c_str());
        return true;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        std::snprintf(out, size, "%s=%s: not a directory, image file or block device", var, target.c_str());
        return true;
    }
    return false;
}

bool os2_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
