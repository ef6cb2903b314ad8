#include "common/disk_ioctl.h"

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
    return params_request(drive, DSK_SETDEVICEPARAMS, PARAMS_RECOMMENDED, nullptr, 0);
}

APIRET track_request(HFILE drive, ULONG function, BYTE* layout, BYTE* data, ULONG data_size) {
    ULONG parameter_length = TRACK_LAYOUT_SIZE;
    ULONG data_length = data_size;
    return DosDevIOCtl(drive, IOCTL_DISK, function, layout, TRACK_LAYOUT_SIZE, &parameter_length, data, data_size,
                       &data_length);
}
