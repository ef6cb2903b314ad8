// Telling what an inserted disk holds: a raw-mode backup disk (volume header
// on track 0) or a file-mode disk with an archive file; opening its stream;
// reading raw tracks.
#include <cstdio>
#include <cstring>

#include "common/disk_ioctl.h"
#include "common/format.h"
#include "os2/layout.h"
#include "restore/disk_reader.h"

namespace {

// Finds out which backup disk is in the drive and prepares its data for reading. recognise_disk
// closes what the last disk left open, tries the raw test, and goes on to the file search only
// when that test says -1 and the options allow it. Both ways record number, set and stream size
// through take_found_disk. A raw disk keeps its drive open and locked from recognition on, while a
// file-mode archive is opened by open_disk_stream, so that call must follow a successful
// recognition. drive_handle and raw_mode tell release_disk what there is to undo.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the drive holds a file system: such a drive is a directory, whose
// tracks cannot be read, so a missing BPB there only means "not raw".
bool drive_has_file_system(char drive_letter) {
    FSALLOCATE info{};
    // Drives are numbered from 1: 'A' gives 1, 'C' gives 3. The letter must be upper case.
    const ULONG drive = static_cast<ULONG>(drive_letter - 'A' + 1);
    return DosQueryFSInfo(drive, FSIL_ALLOC, &info, sizeof info) == NO_ERROR;
}

// The caller must have checked the three digits: "012" gives 0 + 10 + 2 = 12. "000" gives 0, which
// mount_next_disk takes as no disk.
int digits_value(const char* d) { return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0'); }

// digits needs no terminator, as exactly three characters are copied. The date and time become
// found_set, which mount_next_disk compares with the set of the first disk; they come from the
// volume header in raw mode and from the archive file's last write in file mode.
void take_found_disk(disk_reader& reader, const char* digits, std::uint16_t date, std::uint16_t time,
                     std::uint32_t stream_bytes) {
    std::memcpy(reader.found_digits, digits, 3);
    reader.found_digits[3] = 0;
    reader.found_set = set_stamp_value(date, time);
    reader.disk_stream_bytes = stream_bytes;
    reader.found_disk = reader.ui->show_disk_line(reader.found_digits, date, time);
}

// Undoes what the raw test did to an open drive and closes it.
void leave_raw_test(disk_reader& reader) {
    // A zero handle means the raw test was not run or could not open the drive, so there is
    // nothing to undo.
    if (reader.drive_handle == 0) return;
    const HFILE handle = reader.drive_handle;
    reader.ui->trace_point(361);
    reset_medium_bpb(handle);
    reader.ui->trace_point(362);
    // The file search that follows needs the medium determined afresh after the raw access; with
    // RAW_ONLY no such search comes.
    if (reader.options->raw_choice != RAW_ONLY) {
        reader.ui->trace_point(364);
        disk_command(handle, DSK_REDETERMINEMEDIA);
        reader.ui->trace_point(365);
    }
    reader.ui->trace_point(367);
    disk_command(handle, DSK_UNLOCKDRIVE);
    reader.ui->trace_point(368);
    reader.ui->trace_point(369);
    DosClose(handle);
    reader.ui->trace_point(370);
    reader.ui->trace_step("Close", handle);
    reader.drive_handle = 0;
}

}  // namespace

bool is_archive_file_name(const char* name, const char* archive_base) {
    const std::size_t base_length = std::strlen(archive_base);
    // The length test keeps the indexing below within the name. With base "ZARNPACK" a name must
    // have 8 + 4 = 12 characters: "zarnpack.001" passes, while "ZARNPACK.BAK" fails on its digits.
    if (std::strlen(name) != base_length + 4) return false;
    for (std::size_t i = 0; i < base_length; ++i) {
        char a = name[i], b = archive_base[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    const char* ext = name + base_length;
    return ext[0] == '.' && is_digit(ext[1]) && is_digit(ext[2]) && is_digit(ext[3]);
}

// Needs the geometry and block_size set by recognise_raw_disk. A result of -1 means "not raw" to
// that function, but leads to the read error prompt when read_block is reading data.
int raw_read_track(disk_reader& reader, std::uint32_t track) {
    BYTE layout[TRACK_LAYOUT_SIZE];
    whole_track_layout(layout, logical_track_place(track, reader.heads, reader.total_tracks),
                       reader.sectors_per_track, reader.bytes_per_sector);
    reader.ui->trace_point(481);
    const APIRET rc = track_request(reader.drive_handle, DSK_READTRACK, layout, reader.read_buffer, READ_BUFFER_SIZE);
    reader.ui->trace_point(488);
    if (rc != NO_ERROR) return -1;
    // With 80 cylinders and 2 heads total_tracks is 160, so logical track 160 is the extra one. At
    // 512 bytes and 18 sectors, 8704 of 9216 bytes move down over the header; the ranges overlap,
    // hence memmove. Track 0 itself is excluded so that its header stays in place.
    if (track == reader.total_tracks && track != 0) {
        // The last logical track is track 0 without its header sector.
        std::memmove(reader.read_buffer, reader.read_buffer + reader.bytes_per_sector,
                     reader.block_size - reader.bytes_per_sector);
    }
    return 0;
}

// A result of -1 can leave the drive open and locked, and recognise_disk then calls
// leave_raw_test. After 0 or a disk number it stays open until release_disk.
int recognise_raw_disk(disk_reader& reader) {
    const restore_ui& ui = *reader.ui;
    char drive_name[3] = {reader.options->drive_letter, ':', 0};
    HFILE handle = 0;
    ULONG action = 0;
    ui.trace_point(321);
    APIRET rc = DosOpen(drive_name, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_FLAGS_DASD | OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE |
                            OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL,
                        nullptr);
    ui.trace_point(324);
    if (rc != NO_ERROR) return -1;
    // Stored before the steps that can fail, so that the cleanup finds the handle; raw_mode makes
    // release_disk unlock the drive as well as close it.
    reader.drive_handle = handle;
    ui.trace_step("Open all", handle);
    reader.raw_mode = true;

    ui.trace_point(331);
    const APIRET locked = disk_command(handle, DSK_LOCKDRIVE);
    ui.trace_point(333);
    if (locked != NO_ERROR) return -1;

    BYTE bpb[BPB_SIZE] = {};
    ui.trace_point(335);
    rc = get_recommended_bpb(handle, bpb);
    ui.trace_point(337);
    if (rc != NO_ERROR) {
        if (drive_has_file_system(reader.options->drive_letter)) return -1;
        // The fatal text goes with the 0: mount_next_disk tests run_stopped before it would take 0
        // as a reason to ask again.
        reader.results->fatal_text = "Can't read BPB";
        reader.results->fatal_code = rc;
        return 0;
    }
    reader.bytes_per_sector = get_u16(bpb + BPB_BYTES_PER_SECTOR);
    reader.sectors_per_track = get_u16(bpb + BPB_SECTORS_PER_TRACK);
    reader.heads = get_u16(bpb + BPB_HEADS);
    reader.cylinders = get_u16(bpb + BPB_CYLINDERS);
    const std::uint32_t track_size =
        static_cast<std::uint32_t>(reader.bytes_per_sector) * reader.sectors_per_track;
    // Tested before the first track is read, because a whole track goes into the read buffer of
    // 32768 bytes: 512 * 18 = 9216 fits, 512 * 128 = 65536 does not.
    if (track_size > READ_BUFFER_SIZE || track_size == 0 || reader.sectors_per_track > 256) return -1;
    reader.block_size = track_size;

    ui.trace_point(341);
    rc = set_medium_bpb(handle, bpb);
    ui.trace_point(343);
    if (rc != NO_ERROR) {
        reader.results->fatal_text = "Can't set BPB";
        reader.results->fatal_code = rc;
        return 0;
    }
    reader.total_tracks = static_cast<std::uint32_t>(reader.cylinders) * reader.heads;
    reader.track_index = 1;

    ui.trace_point(345);
    if (raw_read_track(reader, 0) != 0) return -1;
    const std::uint8_t* header = reader.read_buffer;
    const char* name = volume::name(header);
    const std::size_t base_length = std::strlen(reader.options->archive_base);
    // The dot must follow the base directly, so a longer name that merely begins with it is not
    // accepted. Unlike is_archive_file_name, this comparison respects case.
    if (std::memcmp(name, reader.options->archive_base, base_length) != 0 || name[base_length] != '.')
        return -1;
    if (!is_digit(header[15]) || !is_digit(header[16]) || !is_digit(header[17]) || header[18] != 0)
        return -1;
    // Returns 0 and not -1, so that the file search is not tried and this note stays as the
    // answer.
    if (volume::marker(header) == OLD_VOLUME_MARKER) {
        ui.set_disk_note("Zarnsav 1.4 disk");
        return 0;  // the drive stays open and locked until the next release
    }
    if (volume::marker(header) != VOLUME_MARKER) return -1;
    char digits[4] = {static_cast<char>(header[15]), static_cast<char>(header[16]),
                      static_cast<char>(header[17]), 0};
    take_found_disk(reader, digits, volume::stamp_date(header), volume::stamp_time(header),
                    volume::stream_bytes(header));
    return digits_value(digits);
}

int recognise_file_disk(disk_reader& reader) {
    const restore_ui& ui = *reader.ui;
    // The raw test may have left its track size in block_size; file mode reads in full buffers
    // again.
    reader.raw_mode = false;
    reader.block_size = READ_BUFFER_SIZE;
    HDIR dir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    ui.trace_point(381);
    APIRET rc = DosFindFirst(reader.search_pattern, &dir, FILE_NORMAL | FILE_READONLY | FILE_ARCHIVED,
                             &found, sizeof found, &count, FIL_STANDARD);
    bool have = false;
    while (rc == NO_ERROR && count > 0) {
        if ((found.attrFile & FILE_DIRECTORY) == 0 &&
            is_archive_file_name(found.achName, reader.options->archive_base)) {
            have = true;
            break;
        }
        // The call overwrites count with the number of entries found, so it is set back to one
        // before each search step.
        count = 1;
        rc = DosFindNext(dir, &found, sizeof found, &count);
    }
    // The handle differs from HDIR_CREATE only once a search was really opened.
    if (dir != HDIR_CREATE) DosFindClose(dir);
    ui.trace_point(388);
    if (!have) {
        ui.set_disk_note("Not an ZARNSAV disk");
        return 0;
    }
    // is_archive_file_name has proved that the last three characters are digits: "ZARNPACK.002"
    // gives "002" and the number 2.
    const char* digits = found.achName + std::strlen(found.achName) - 3;
    take_found_disk(reader, digits, found.fdateLastWrite, found.ftimeLastWrite, found.cbFile);
    return digits_value(digits);
}

int recognise_disk(disk_reader& reader) {
    // A refused raw disk leaves the drive open and locked, and it must be released before the
    // drive is opened again.
    release_disk(reader);
    reader.ui->clear_disk_row();
    if (reader.options->raw_choice != RAW_NEVER) {
        const int raw = recognise_raw_disk(reader);
        if (raw >= 0) return raw;  // a raw disk, or refused with a note, or fatal
    }
    leave_raw_test(reader);
    reader.raw_mode = false;
    if (reader.options->raw_choice == RAW_ONLY) {
        reader.ui->set_disk_note("Not an ZARNSAV disk");
        return 0;
    }
    return recognise_file_disk(reader);
}

std::uint32_t open_disk_stream(disk_reader& reader) {
    if (reader.raw_mode) {
        // Data starts at logical track 1, since track 0 holds the volume header. The drive is
        // already open, and read_block advances the index.
        reader.track_index = 1;
        return NO_ERROR;
    }
    HFILE handle = 0;
    ULONG action = 0;
    reader.ui->trace_point(401);
    // Opens archive_name, not the name the search found, so set_archive_number must have put in
    // the number of the accepted disk. On failure drive_handle stays 0 and mount_next_disk asks
    // again.
    const APIRET rc = DosOpen(reader.archive_name, &handle, &action, 0, FILE_NORMAL,
                              OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_SEQUENTIAL |
                                  OPEN_FLAGS_FAIL_ON_ERROR,
                              nullptr);
    reader.ui->trace_point(404);
    if (rc != NO_ERROR) return rc;
    reader.drive_handle = handle;
    reader.ui->trace_step("Open file", handle);
    return NO_ERROR;
}
