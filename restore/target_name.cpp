// Where a stored name is restored to: as stored, below the current directory
// (/A), or into the current directory (/C); and the name shown for it.
#include <algorithm>
#include <cstring>

#include "restore/file_restore.h"

namespace restore {

namespace {

bool has_drive(const char* name) { return name[0] != 0 && name[1] == ':'; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Puts n bytes of text after the used ones of out, cut to what room (the
// terminating zero included) holds; returns the bytes now used. The same
// as a formatted print, without one for every restored file.
std::size_t append(char* out, std::size_t used, std::size_t room, const char* text, std::size_t n) {
    if (used >= room) return used;
    const std::size_t kept = std::min(n, room - 1 - used);
    std::memcpy(out + used, text, kept);
    out[used + kept] = '\0';
    return used + kept;
}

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
    const char* target = names_root ? "." : name + cut;
    const std::size_t target_length = append(target_name, 0, size, target, std::strlen(target));
    const std::size_t display_room = std::size_t{size} + 16;
    std::size_t shown = 0;
    if (cut > 0) {
        shown = append(display_name, shown, display_room, "(", 1);
        shown = append(display_name, shown, display_room, name, cut);
        shown = append(display_name, shown, display_room, ") ", 2);
    }
    append(display_name, shown, display_room, target_name, target_length);
    // With /C a name that is only a drive or a root leaves no file name.
    return !options.to_current_directory || target_name[0] != '\0';
}

}  // namespace restore
