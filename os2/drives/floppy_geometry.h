// Geometry of floppy media and drives, and its 36-byte BIOS parameter block.
// Image files of a standard floppy size take that size's geometry; a block
// device that is not of a standard size gets a floppy-like geometry of its
// own (see block_device_geometry).
#pragma once

#include <cstdint>
#include <optional>

namespace os2fs {

struct FloppyGeometry {
    std::uint16_t bytes_per_sector = 512;
    std::uint8_t sectors_per_cluster = 1;
    std::uint16_t reserved_sectors = 1;
    std::uint8_t fats = 2;
    std::uint16_t root_entries = 224;
    std::uint32_t total_sectors = 0;   // the BPB's u16 field, or its large field above 65535
    std::uint8_t media = 0xF0;
    std::uint16_t sectors_per_fat = 9;
    std::uint16_t sectors_per_track = 18;
    std::uint16_t heads = 2;
    std::uint16_t cylinders = 80;
    std::uint8_t device_type = 7;
    std::uint16_t attributes = 0;      // bit 0: not removable

    std::uint32_t track_bytes() const { return std::uint32_t{bytes_per_sector} * sectors_per_track; }
    std::uint32_t tracks() const { return std::uint32_t{heads} * cylinders; }
    // Sectors addressable by cylinder, head and sector.
    std::uint64_t chs_sectors() const { return std::uint64_t{tracks()} * sectors_per_track; }
    std::uint64_t bytes() const { return chs_sectors() * bytes_per_sector; }
    // Byte offset of a sector (numbered from 1) of a track.
    std::uint64_t offset(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector) const {
        return ((std::uint64_t{cylinder} * heads + head) * sectors_per_track + (sector - 1)) * bytes_per_sector;
    }
};

// BIOS parameter block layout (36 bytes, little-endian).
namespace bpb {
constexpr unsigned BYTES_PER_SECTOR = 0;     // u16
constexpr unsigned SECTORS_PER_CLUSTER = 2;  // u8
constexpr unsigned RESERVED_SECTORS = 3;     // u16
constexpr unsigned FATS = 5;                 // u8
constexpr unsigned ROOT_ENTRIES = 6;         // u16
constexpr unsigned TOTAL_SECTORS = 8;        // u16, 0 when the large field is used
constexpr unsigned MEDIA = 10;               // u8
constexpr unsigned SECTORS_PER_FAT = 11;     // u16
constexpr unsigned SECTORS_PER_TRACK = 13;   // u16
constexpr unsigned HEADS = 15;               // u16
constexpr unsigned HIDDEN_SECTORS = 17;      // u32
constexpr unsigned LARGE_SECTORS = 21;       // u32
constexpr unsigned CYLINDERS = 31;           // u16
constexpr unsigned DEVICE_TYPE = 33;         // u8
constexpr unsigned ATTRIBUTES = 34;          // u16
constexpr unsigned SIZE = 36;
}  // namespace bpb

// Device type values of the parameter block.
constexpr std::uint8_t DEVICE_525_LOW = 0;   // 160K to 360K drive
constexpr std::uint8_t DEVICE_525_HIGH = 1;  // 1.2M drive
constexpr std::uint8_t DEVICE_35_LOW = 2;    // 720K drive
constexpr std::uint8_t DEVICE_FIXED = 5;
constexpr std::uint8_t DEVICE_OTHER = 7;     // 1.44M drive and anything else
constexpr std::uint8_t DEVICE_35_EXTRA = 9;  // 2.88M drive

constexpr std::uint16_t ATTR_NOT_REMOVABLE = 1;

// The geometry of a standard floppy of that many bytes, if it is one
// (160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M).
std::optional<FloppyGeometry> standard_floppy(std::uint64_t bytes);
// The geometry of a 1.44 MB floppy in a 1.44 MB drive.
FloppyGeometry floppy_1440();
// A block device of that size: a standard floppy size takes its table entry;
// any other size is 512-byte sectors, 2 heads, 63 sectors a track (a track
// of 32256 bytes still fits one data area) and as many whole cylinders as
// fit (at most 65535); the sectors of a last partial cylinder are not used.
FloppyGeometry block_device_geometry(std::uint64_t bytes, bool fixed);

void write_bpb(const FloppyGeometry& g, std::uint8_t* out36);
FloppyGeometry read_bpb(const std::uint8_t* in36);
// A parameter block a drive can work with: sector size 128 to 32768 and a
// power of two, 1 to 256 sectors a track (what a track layout can name), at least one head and cylinder.
bool usable_geometry(const FloppyGeometry& g);

}  // namespace os2fs
