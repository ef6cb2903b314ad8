// What Linux keeps of a file and OS/2 does not: its kind (file, directory,
// symbolic link), mode bits, owner and group. It travels in the entry's EA
// part as one extended attribute of a reserved name (UNIX_EA_NAME), whose
// value is this record written field by field, little-endian:
//
//   u8  version (1)
//   u8  kind (0 file, 1 directory, 2 symbolic link)
//   u32 mode (permission bits with set-user-id, set-group-id and sticky: 07777)
//   u32 uid
//   u32 gid
//   u8  owner name length, then that many bytes (0: no name)
//   u8  group name length, then that many bytes (0: no name)
//
// The name lies in the layer's own namespace, so no user attribute can take
// it; the layer never lists it as an extended attribute.
#pragma once

#include <cstdint>
#include <string>

namespace unix_record {

constexpr const char* EA_NAME = "os2.unix";
constexpr std::uint8_t VERSION = 1;
constexpr std::uint32_t FIXED_SIZE = 16;        // the fields before the names, and their two lengths
constexpr std::uint32_t MAX_SIZE = FIXED_SIZE + 2 * 255;
constexpr std::uint32_t MODE_BITS = 07777;

enum class kind : std::uint8_t { file = 0, directory = 1, link = 2 };

struct record {
    kind what = kind::file;
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::string owner;  // empty when the host has no name for uid
    std::string group;
};

// Writes the value into out (at least MAX_SIZE bytes); returns its length.
// Names longer than 255 bytes are left out (the numbers stay).
std::uint32_t encode(const record& r, std::uint8_t* out);
// Reads a value; false when it is damaged: another version, an unknown
// kind, mode bits beyond 07777, lengths that do not add up to size, or a
// size beyond MAX_SIZE.
bool decode(const std::uint8_t* value, std::uint32_t size, record* out);

// ---- the record within an FEA2LIST (u32 length, then FEA2 entries)

// Where the reserved entry stands in a list of the given length.
struct found {
    bool present = false;
    const std::uint8_t* value = nullptr;
    std::uint32_t size = 0;
};
// Looks for the reserved entry; a list whose chain is damaged yields none.
found find(const std::uint8_t* list, std::uint32_t length);
// Removes the reserved entry in place; returns the list's new length (its
// first u32 is set to it). A list without it is left as it was.
std::uint32_t strip(std::uint8_t* list, std::uint32_t length);
// Copies the list (its first u32 is its length) into out and appends the
// reserved entry holding r; returns the new length. out needs
// length + appended_room() bytes.
std::uint32_t append(const std::uint8_t* list, const record& r, std::uint8_t* out);
constexpr std::uint32_t appended_room() { return 3 + 8 + 9 + MAX_SIZE + 3; }

}  // namespace unix_record
