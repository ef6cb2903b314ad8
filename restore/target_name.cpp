// Where a stored name is restored to: as stored, below the current directory
// (/A), or into the current directory (/C); and the name shown for it.
#include <cstdio>
#include <cstring>

#include "restore/file_restore.h"

namespace restore {

namespace {

bool has_drive(const char* name) { return name[0] != 0 && name[1] == ':'; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool cut_target_name(const restore_options& options, const char* name, char* target_name,
                     char* display_name, std::uint32_t size) {
    std::size_t cut = 0;
    if (options.to_subdirectories) {
        if (has_drive(name)) cut = 2;
        if (is_separator(name[cut])) ++cut;
    } else if (options.to_current_directory) {
        if (has_drive(name)) cut = 2;
        for (std::size_t i = cut; name[i] != '\0'; ++i)
            if (is_separator(name[i])) cut = i + 1;
    }
    // With /A the root of the stored drive ("C:" or "C:\\") is the current
    // directory itself.
    const bool names_root = options.to_subdirectories && name[cut] == 0;
    std::snprintf(target_name, size, "%s", names_root ? "." : name + cut);
    if (cut > 0) {
        std::snprintf(display_name, size + 16, "(%.*s) %s", static_cast<int>(cut), name, target_name);
    } else {
        std::snprintf(display_name, size + 16, "%s", target_name);
    }
    // With /C a name that is only a drive or a root leaves no file name.
    return !options.to_current_directory || target_name[0] != '\0';
}

}  // namespace restore
