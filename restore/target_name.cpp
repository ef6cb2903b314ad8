// Where a stored name is restored to: as stored, below the current directory
// (/A), or into the current directory (/C); and the name shown for it.
#include <cstdio>
#include <cstring>

#include "restore/file_restore.h"

namespace {

bool has_drive(const char* name) { return name[0] != 0 && name[1] == ':'; }

bool is_dot_component(const char* start, std::size_t length) {
    return (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.');
}

// Below the current directory: no component "..", no root, no drive.
bool stays_below(const char* name) {
    if (name[0] == '\\' || std::strchr(name, ':') != nullptr) return false;
    const char* start = name;
    for (;;) {
        const char* end = std::strchr(start, '\\');
        const std::size_t length = end ? static_cast<std::size_t>(end - start) : std::strlen(start);
        if (length == 2 && start[0] == '.' && start[1] == '.') return false;
        if (end == nullptr) return true;
        start = end + 1;
    }
}

}  // namespace

bool cut_target_name(const restore_options& options, const char* stored_name, char* target_name,
                     char* display_name, std::uint32_t size) {
    std::size_t cut = 0;
    if (options.to_subdirectories) {
        if (has_drive(stored_name)) cut = 2;
        if (stored_name[cut] == '\\') ++cut;
    } else if (options.to_current_directory) {
        if (has_drive(stored_name)) cut = 2;
        const char* last = std::strrchr(stored_name + cut, '\\');
        if (last != nullptr) cut = static_cast<std::size_t>(last - stored_name) + 1;
    }
    // With /A the root of the stored drive ("C:" or "C:\\") is the current
    // directory itself.
    const bool names_root = options.to_subdirectories && stored_name[cut] == 0;
    std::snprintf(target_name, size, "%s", names_root ? "." : stored_name + cut);
    if (cut > 0) {
        std::snprintf(display_name, size + 16, "(%.*s) %s", static_cast<int>(cut), stored_name,
                      target_name);
    } else {
        std::snprintf(display_name, size + 16, "%s", target_name);
    }

    if (options.to_subdirectories) return stays_below(target_name);
    if (options.to_current_directory) {
        return std::strchr(target_name, ':') == nullptr &&
               !is_dot_component(target_name, std::strlen(target_name));
    }
    return true;
}
