// 8.3 names as FAT keeps them, and the OS/2 errors for names it cannot hold.
#include "os2/codepage.h"
#include "os2/fat/fat_internal.h"

namespace os2fs::fat {

namespace {

constexpr std::size_t BASE = 8, EXTENSION = 3;
constexpr std::uint8_t E5_STORED = 0x05;  // a first byte 0xE5 would read as a deleted slot

// Characters FAT names cannot hold besides control characters; the blank
// only pads names on the disk.
bool refused(unsigned char c) {
    static constexpr std::string_view REFUSED = "\"*+,/:;<=>?[\\]| .";
    return c < 0x20 || REFUSED.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string trimmed(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

APIRET to_short_name(std::string_view comp, ShortName* out) {
    while (!comp.empty() && comp.back() == '.') comp.remove_suffix(1);
    const std::size_t dot = comp.find('.');
    const std::string_view base = comp.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : comp.substr(dot + 1);
    if (base.empty()) return ERROR_INVALID_NAME;
    for (std::string_view part : {base, ext})
        for (char c : part)
            if (refused(static_cast<unsigned char>(c))) return ERROR_INVALID_NAME;
    if (base.size() > BASE || ext.size() > EXTENSION) return ERROR_FILENAME_EXCED_RANGE;
    out->fill(' ');
    for (std::size_t i = 0; i < base.size(); ++i) (*out)[i] = cp437_upper(static_cast<unsigned char>(base[i]));
    for (std::size_t i = 0; i < ext.size(); ++i)
        (*out)[BASE + i] = cp437_upper(static_cast<unsigned char>(ext[i]));
    if ((*out)[0] == SLOT_DELETED) (*out)[0] = E5_STORED;
    return NO_ERROR;
}

std::string shown_name(const std::uint8_t* name11) {
    std::string name = trimmed(name11, BASE);
    if (!name.empty() && static_cast<std::uint8_t>(name[0]) == E5_STORED) name[0] = static_cast<char>(SLOT_DELETED);
    const std::string ext = trimmed(name11 + BASE, EXTENSION);
    if (!ext.empty()) name += "." + ext;
    return name;
}

}  // namespace os2fs::fat
