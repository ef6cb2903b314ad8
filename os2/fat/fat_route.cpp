// From an OS/2 name to the FAT volume it lies on and its components.
#include "os2/fat/fat_internal.h"

namespace os2fs::fat {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Leaves out->comps alone, so target_of can collect the components first and mount last.
APIRET target_of_drive(int drive, Target* out) {
    DriveInfo info;
    if (APIRET rc = query_drive(drive, &info)) return rc;
    out->drive = drive;
    return volume_of(info, &out->vol);
}

APIRET target_of(PCSZ name, bool wildcards, Target* out) {
    *out = Target{};
    if (!name) return ERROR_INVALID_PARAMETER;
    std::string_view s(name);
    if (s.empty()) return ERROR_FILE_NOT_FOUND;
    int drive;
    bool from_root;
    if (s.size() >= 2 && s[1] == ':') {
        // Lower case is folded to upper, then A becomes drive 1, B 2 and so on.
        const char l = static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 32 : s[0]);
        if (l < 'A' || l > 'Z') return ERROR_INVALID_DRIVE;
        drive = l - 'A' + 1;
        s.remove_prefix(2);
        // A drive with nothing after it, as in "C:", means its root and not its current directory.
        from_root = s.empty() || is_separator(s[0]);
    } else if (is_separator(s[0])) {
        ULONG current = 0;
        DosQueryCurrentDisk(&current, nullptr);
        drive = static_cast<int>(current);
        from_root = true;
    } else {
        return ERROR_NOT_DOS_DISK;  // relative to the host's current directory
    }
    // With WORK current on C, "c:x\..\a" starts from WORK, adds x, drops it again and ends as
    // WORK\a.
    if (!from_root) out->comps = drive_current_dir(drive);
    while (!s.empty()) {
        std::size_t end = 0;
        while (end < s.size() && !is_separator(s[end])) ++end;
        const std::string_view piece = s.substr(0, end);
        s.remove_prefix(end < s.size() ? end + 1 : end);
        // Doubled and trailing separators give empty pieces.
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // Going up from the root stays at the root.
            if (!out->comps.empty()) out->comps.pop_back();
            continue;
        }
        // Wildcards are accepted only in the last piece, when nothing of the name is left.
        if (APIRET rc = check_component(piece, wildcards && s.empty())) return rc;
        out->comps.emplace_back(piece);
    }
    return target_of_drive(drive, out);
}

}  // namespace os2fs::fat
