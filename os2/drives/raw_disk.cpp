// The medium behind a raw drive: geometry from its size, write protection
// from the permission bits, formatted sectors from the track map.
#include "os2/drives/raw_disk.h"

#include "os2/fs/fs_internal.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace os2fs {

namespace {

// Largest medium an image can be: a 2.88 MB floppy.
constexpr std::uint64_t LARGEST_IMAGE = 2949120;
constexpr std::size_t FILLER_BYTES = 32768;
constexpr std::uint8_t FORMAT_FILLER = 0xF6;

std::size_t map_bytes_for(std::uint64_t medium_bytes) {
    const std::uint64_t units = (medium_bytes + MAP_UNIT - 1) / MAP_UNIT;
    return static_cast<std::size_t>((units + 7) / 8);
}

bool bit(const std::vector<std::uint8_t>& map, std::uint64_t unit) {
    const std::uint64_t byte = unit / 8;
    return byte < map.size() && (map[byte] >> (unit % 8)) & 1;
}

}  // namespace

RawDisk::RawDisk(bool is_block, bool fixed)
    : is_block_(is_block), fixed_(fixed), medium_(floppy_1440()), filler_(FILLER_BYTES, FORMAT_FILLER) {
    map_.reserve(map_bytes_for(LARGEST_IMAGE));
}

APIRET RawDisk::refresh(int fd) {
    if (is_block_) {
        std::uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) return from_errno(errno);
        host_size_ = size;
        medium_ = block_device_geometry(size, fixed_);
        write_protected_ = false;  // the device itself says so (EROFS)
        formatted_ = Formatted::All;
        return NO_ERROR;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return from_errno(errno);
    host_size_ = static_cast<std::uint64_t>(st.st_size);
    // Root may write anything: the bits themselves are the protection tab.
    write_protected_ = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    auto standard = standard_floppy(host_size_);
    medium_ = standard ? *standard : floppy_1440();

    map_.resize(map_.capacity());
    const ssize_t n = ::fgetxattr(fd, TRACK_MAP_XATTR, map_.data(), map_.size());
    if (n > 0) {
        map_.resize(static_cast<std::size_t>(n));
        formatted_ = Formatted::Map;
    } else {
        map_.clear();
        // Written by someone else: a standard image is formatted everywhere,
        // any other as far as it has bytes.
        formatted_ = standard ? Formatted::All : Formatted::UpToSize;
    }
    return NO_ERROR;
}

FloppyGeometry RawDisk::drive() const {
    if (is_block_) return block_device_geometry(host_size_, fixed_);
    return floppy_1440();
}

std::uint64_t RawDisk::bytes() const { return medium_.bytes(); }

bool RawDisk::formatted(std::uint64_t offset, std::uint64_t length) const {
    if (length == 0) return true;
    switch (formatted_) {
        case Formatted::All:
            return true;
        case Formatted::UpToSize:
            return offset + length <= host_size_;
        case Formatted::Map:
            for (std::uint64_t u = offset / MAP_UNIT; u <= (offset + length - 1) / MAP_UNIT; ++u)
                if (!bit(map_, u)) return false;
            return true;
    }
    return false;
}

FloppyGeometry RawDisk::medium_after_format(const FloppyGeometry& g) const {
    if (is_block_ || standard_floppy(host_size_)) return medium_;
    auto target = standard_floppy(g.bytes());
    FloppyGeometry grown = target ? *target : floppy_1440();
    return host_size_ < grown.bytes() ? grown : medium_;
}

void RawDisk::use_map_of_size(std::uint64_t medium_bytes) {
    const std::size_t want = map_bytes_for(medium_bytes);
    if (formatted_ == Formatted::Map) {
        map_.resize(want, 0);
        return;
    }
    map_.assign(want, 0);
    if (formatted_ == Formatted::UpToSize) {
        for (std::uint64_t u = 0; (u + 1) * MAP_UNIT <= host_size_ && u / 8 < want; ++u)
            map_[u / 8] = static_cast<std::uint8_t>(map_[u / 8] | (1u << (u % 8)));
    }
    formatted_ = Formatted::Map;
}

APIRET RawDisk::grow_for_format(int fd, const FloppyGeometry& g) {
    const FloppyGeometry after = medium_after_format(g);
    if (after.bytes() <= host_size_) return NO_ERROR;
    use_map_of_size(after.bytes());
    if (::ftruncate(fd, static_cast<off_t>(after.bytes())) != 0) return from_errno(errno);
    host_size_ = after.bytes();
    medium_ = after;
    // Saved at once: a grown image without its map would read as formatted.
    save_map(fd);
    return NO_ERROR;
}

void RawDisk::mark_formatted(int fd, std::uint64_t offset, std::uint64_t length) {
    if (is_block_ || formatted_ == Formatted::All || length == 0) return;
    use_map_of_size(medium_.bytes());
    for (std::uint64_t u = offset / MAP_UNIT; u <= (offset + length - 1) / MAP_UNIT; ++u)
        if (u / 8 < map_.size()) map_[u / 8] = static_cast<std::uint8_t>(map_[u / 8] | (1u << (u % 8)));
    save_map(fd);
}

void RawDisk::save_map(int fd) const {
    const std::uint64_t units = medium_.bytes() / MAP_UNIT;
    bool complete = host_size_ >= medium_.bytes();
    for (std::uint64_t u = 0; complete && u < units; ++u) complete = bit(map_, u);
    // A fully formatted image needs no map: it reads like any other image.
    // Without xattr support the map is lost and the image counts as
    // formatted as far as it has bytes.
    if (complete)
        ::fremovexattr(fd, TRACK_MAP_XATTR);
    else
        ::fsetxattr(fd, TRACK_MAP_XATTR, map_.data(), map_.size(), 0);
}

}  // namespace os2fs
