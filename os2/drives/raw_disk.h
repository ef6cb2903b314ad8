// The medium in a drive that is an image file or a block device, as a
// floppy driver sees it: its own geometry (from its size), the geometry the
// program has forced on it, which sectors are formatted, and whether it may
// be written. One per handle, refreshed from the host at every call so that
// another handle's formatting is seen.
#pragma once

#include "os2/drives/floppy_geometry.h"
#include "os2/os2.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace os2fs {

// Name of the xattr that keeps the formatted-track map of an image the
// layer formatted itself: one bit per 512-byte sector of the medium (bit
// i % 8 of byte i / 8), so that it holds in any geometry. Absent on an image
// that is formatted everywhere.
constexpr const char* TRACK_MAP_XATTR = "user.os2.tracks";
constexpr std::uint32_t MAP_UNIT = 512;

class RawDisk {
public:
    RawDisk(bool is_block, bool fixed);

    // Reads size, permission bits and the track map of the medium behind fd.
    APIRET refresh(int fd);

    // The medium's own geometry (an image of no standard size, or an empty
    // one, is taken as a 1.44 MB floppy).
    const FloppyGeometry& medium() const { return medium_; }
    // The geometry track calls use: forced by the program, else the medium's.
    const FloppyGeometry& current() const { return forced_ ? *forced_ : medium_; }
    // The parameters the drive recommends, whatever medium is in it.
    FloppyGeometry drive() const;
    void force(const FloppyGeometry& g) { forced_ = g; }
    void unforce() { forced_.reset(); }

    // Image whose permission bits allow no writing.
    bool write_protected() const { return write_protected_; }
    // Bytes of the medium that hold sectors.
    std::uint64_t bytes() const;
    // Every byte of [offset, offset + length) lies in formatted sectors.
    bool formatted(std::uint64_t offset, std::uint64_t length) const;

    // The medium a format in geometry g will produce: an image of no
    // standard size (an empty one, one we are still filling) grows to the
    // size of g's floppy (1.44 MB when g is no standard floppy); any other
    // medium stays as it is.
    FloppyGeometry medium_after_format(const FloppyGeometry& g) const;
    // Grows the image as medium_after_format says, keeping what was
    // formatted before.
    APIRET grow_for_format(int fd, const FloppyGeometry& g);
    // Records [offset, offset + length) as formatted (call after the filler
    // is written) and keeps the map with the image.
    void mark_formatted(int fd, std::uint64_t offset, std::uint64_t length);

    // A run of filler bytes for formatting (at least 32768), made once.
    const std::uint8_t* filler() const { return filler_.data(); }
    std::size_t filler_size() const { return filler_.size(); }

private:
    enum class Formatted { All, UpToSize, Map };
    void use_map_of_size(std::uint64_t medium_bytes);
    void save_map(int fd) const;

    bool is_block_;
    bool fixed_;
    FloppyGeometry medium_;
    std::optional<FloppyGeometry> forced_;
    std::uint64_t host_size_ = 0;     // image file or device size
    bool write_protected_ = false;
    Formatted formatted_ = Formatted::All;
    std::vector<std::uint8_t> map_;   // Formatted::Map: one bit per MAP_UNIT
    std::vector<std::uint8_t> filler_;
};

}  // namespace os2fs
