/*
 * Wraps the drive requests so that callers pass only a handle, a function code and their buffers.
 * Two helpers, one for single-byte commands and one for parameter blocks, fill in the packet
 * lengths. Track requests take a layout that whole_track_layout must have filled first, for a
 * place that logical_track_place can supply. Return codes go back to the caller unchanged.
 */
#include "common/disk_ioctl.h"

#include <algorithm>
#include <cstring>

#include "os2/byte_fields.h"

namespace {

// The command byte of the device-parameter requests.
constexpr BYTE PARAMS_RECOMMENDED = 0;  // get: the drive's; set: from the medium again
constexpr BYTE PARAMS_FOR_MEDIUM = 2;   // set: use the given block for the medium

APIRET params_request(HFILE drive, ULONG function, BYTE command, BYTE* bpb, ULONG bpb_size) {
    ULONG parameter_length = 1;
    ULONG data_length = bpb_size;
    return DosDevIOCtl(drive, IOCTL_DISK, function, &command, 1, &parameter_length, bpb, bpb_size,
                       &data_length);
}

}  // namespace

APIRET disk_command(HFILE drive, ULONG function, BYTE* answer) {
    BYTE parameter = 0;
    BYTE data = 0;
    ULONG parameter_length = 1;
    ULONG data_length = 1;
    const APIRET rc =
        DosDevIOCtl(drive, IOCTL_DISK, function, &parameter, 1, &parameter_length, &data, 1, &data_length);
    // The answer is stored even when the call fails and may then still be the initial 0, so check
    // the return code first.
    if (answer != nullptr) *answer = data;
    return rc;
}

APIRET get_recommended_bpb(HFILE drive, BYTE* bpb) {
    return params_request(drive, DSK_GETDEVICEPARAMS, PARAMS_RECOMMENDED, bpb, BPB_SIZE);
}

APIRET set_medium_bpb(HFILE drive, const BYTE* bpb) {
    // The request does not write the block; the call takes it as data.
    return params_request(drive, DSK_SETDEVICEPARAMS, PARAMS_FOR_MEDIUM, const_cast<BYTE*>(bpb), BPB_SIZE);
}

APIRET reset_medium_bpb(HFILE drive) {
    // This command takes no block, hence the null pointer and zero length.
    return params_request(drive, DSK_SETDEVICEPARAMS, PARAMS_RECOMMENDED, nullptr, 0);
}

track_place logical_track_place(std::uint32_t n, std::uint16_t heads, std::uint32_t total_tracks) {
    // With 2 heads and 160 tracks, track 5 is cylinder 2, head 1. Track 160 would divide to
    // cylinder 80, so it is caught here, as is a head count of 0 before the division.
    if (n == 0 || n == total_tracks || heads == 0) return {};
    return {static_cast<std::uint16_t>(n % heads), static_cast<std::uint16_t>(n / heads)};
}

void whole_track_layout(BYTE* layout, track_place place, std::uint16_t sectors, std::uint16_t bytes_per_sector) {
    const int count = std::min<int>(sectors, MAX_LAYOUT_SECTORS);
    // Clearing first leaves the table entries past count at zero.
    std::memset(layout, 0, TRACK_LAYOUT_SIZE);
    layout[0] = 1;  // sectors numbered 1 .. N in order
    put_u16(layout + 1, place.head);
    put_u16(layout + 3, place.cylinder);
    put_u16(layout + 5, 0);
    put_u16(layout + 7, static_cast<std::uint16_t>(count));
    for (int i = 0; i < count; ++i) {
        // Entries are four bytes, number then size: sector 3 has its number at offset 17 and its
        // size at 19.
        put_u16(layout + LAYOUT_TABLE + 4 * i, static_cast<std::uint16_t>(i + 1));
        put_u16(layout + LAYOUT_TABLE + 2 + 4 * i, bytes_per_sector);
    }
}

APIRET track_request(HFILE drive, ULONG function, BYTE* layout, BYTE* data, ULONG data_size) {
    // Both lengths are passed by address, so they need local copies; whatever the call leaves in
    // them is dropped.
    ULONG parameter_length = TRACK_LAYOUT_SIZE;
    ULONG data_length = data_size;
    return DosDevIOCtl(drive, IOCTL_DISK, function, layout, TRACK_LAYOUT_SIZE, &parameter_length, data, data_size,
                       &data_length);
}
