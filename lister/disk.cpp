/*
 * Finds out which disk of a backup set is in the drive and leads the user from one disk to the
 * next. lister_next_disk raises the expected number, prompts and calls identify_disk, which tries
 * a raw volume header first and a ZARNPACK.nnn file second. Both routes leave their result in
 * found_disk, found_set and found_stream_bytes, which are compared with expected_disk and
 * set_stamp before the stream is opened. lister_disk carries the state between calls, and
 * release_disk gives up the old handle before each new look at the drive.
 */
#include "lister/disk.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/format.h"
#include "lister/console.h"
#include "lister/date_text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The three characters must already be known to be digits; they need no zero byte after them.
// "012" gives 0 * 100 + 1 * 10 + 2 = 12.
unsigned three_digit_value(const char* digits) {
    return static_cast<unsigned>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
}

void show_disk_line(const char* digits, std::uint32_t stamp) {
    const std::string date = stamp_date_text(static_cast<std::uint16_t>(stamp & 0xFFFF),
                                             static_cast<std::uint16_t>(stamp >> 16));
    char line[64];
    // The precision in %3.3s stops the read after three characters, since find_archive_file fills
    // an array with no zero byte.
    std::snprintf(line, sizeof line, "ZARNSAV disk no %3.3s - Dated%s", digits, date.c_str());
    console_line(line);
}

void write_set_line(lister_disk& disk) {
    if (disk.catalog == nullptr) return;
    catalog_write_line(*disk.catalog, make_set_line(static_cast<std::uint16_t>(disk.set_stamp & 0xFFFF),
                                                    static_cast<std::uint16_t>(disk.set_stamp >> 16), 0));
}

// A volume header names the archive file ("ZARNPACK.nnn" and a zero byte).
bool volume_header_valid(const std::uint8_t* sector) {
    const char* name = volume::name(sector);
    return volume::marker(sector) == VOLUME_MARKER && std::memcmp(name, "ZARNPACK.", 9) == 0 &&
           is_digit(name[9]) && is_digit(name[10]) && is_digit(name[11]) && name[12] == 0;
}

// The raw test: a drive that holds a floppy with a volume header.
identify_result try_raw_disk(lister_disk& disk, unsigned* number) {
    // Until raw and handle are set below, release_disk knows nothing of this drive, so each early
    // return after the lock has to release it here.
    HFILE drive = 0;
    if (!open_and_lock_drive(disk.drive_name, &drive)) return identify_result::not_identified;
    switch (fix_drive_geometry(drive, disk.geometry)) {
    case geometry_result::cannot_read:
        release_drive(drive);
        console_line("Can't read BPB");
        return identify_result::fatal;
    case geometry_result::cannot_set:
        release_drive(drive);
        console_line("Can't set BPB");
        return identify_result::fatal;
    case geometry_result::not_raw:
        undo_raw_test(drive);
        return identify_result::not_identified;
    case geometry_result::usable:
        break;
    }
    std::uint32_t bytes = 0;
    // The length is tested before the header, so that a short read cannot pass on a name an
    // earlier read left in the block.
    if (!read_logical_track(drive, disk.geometry, 0, disk.block, &bytes) ||
        bytes < static_cast<std::uint32_t>(volume::NAME_OFFSET + volume::NAME_SIZE + 8) ||
        !volume_header_valid(disk.block)) {
        undo_raw_test(drive);
        return identify_result::not_identified;
    }
    disk.raw = true;
    disk.handle = drive;
    disk.block_size = disk.geometry.track_size;
    disk.next_track = 1;
    disk.found_set = set_stamp_value(volume::stamp_date(disk.block), volume::stamp_time(disk.block));
    disk.found_stream_bytes = volume::stream_bytes(disk.block);
    const char* digits = volume::name(disk.block) + 9;
    disk.found_disk = three_digit_value(digits);
    show_disk_line(digits, disk.found_set);
    *number = disk.found_disk;
    return identify_result::identified;
}

// The first normal file "ZARNPACK.nnn" with a three-digit extension.
bool find_archive_file(lister_disk& disk, char digits[3]) {
    std::string pattern = disk.drive_name;
    pattern += "ZARNPACK.*";
    HDIR search = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &search, FILE_NORMAL, &found, sizeof found, &count,
                             FIL_STANDARD);
    bool hit = false;
    while (rc == NO_ERROR && count > 0) {
        const std::size_t length = found.cchName;
        if (length == 12 && found.achName[8] == '.' && is_digit(found.achName[9]) &&
            is_digit(found.achName[10]) && is_digit(found.achName[11])) {
            std::memcpy(digits, found.achName + 9, 3);
            // The file's last write date and time serve as the set stamp, so the disks of one set
            // have to carry the same one.
            disk.found_set = set_stamp_value(found.fdateLastWrite, found.ftimeLastWrite);
            disk.found_stream_bytes = found.cbFile;
            hit = true;
            break;
        }
        count = 1;
        rc = DosFindNext(search, &found, sizeof found, &count);
    }
    // The handle is still HDIR_CREATE when DosFindFirst failed, and then there is no search to
    // close.
    if (search != HDIR_CREATE) DosFindClose(search);
    return hit;
}

// Opens the archive file of the accepted disk: read-only, others may do
// anything, sequential.
APIRET open_disk_stream(lister_disk& disk) {
    disk.next_track = 1;
    if (disk.raw) return NO_ERROR;
    ULONG action = 0;
    return DosOpen(disk.archive_name, &disk.handle, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                   OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYNONE |
                       OPEN_ACCESS_READONLY,
                   nullptr);
}

}  // namespace

void lister_disk_init(lister_disk& disk, char drive_letter, bool no_raw_test) {
    disk.drive_letter = drive_letter;
    disk.no_raw_test = no_raw_test;
    disk.drive_name[0] = drive_letter;
    disk.archive_name[0] = drive_letter;
}

// Picks the closing call by raw, so raw and handle must change together. Clearing the handle makes
// a second call do nothing.
void release_disk(lister_disk& disk) {
    if (disk.handle != 0) {
        if (disk.raw)
            release_drive(disk.handle);
        else
            DosClose(disk.handle);
    }
    disk.handle = 0;
    disk.raw = false;
}

identify_result identify_disk(lister_disk& disk) {
    release_disk(disk);
    if (!disk.no_raw_test) {
        unsigned number = 0;
        const identify_result raw = try_raw_disk(disk, &number);
        if (raw == identify_result::fatal) return raw;
        // A raw disk numbered 000 is refused without a search for the archive file; its drive
        // stays locked until the next release_disk.
        if (raw == identify_result::identified)
            return number != 0 ? raw : identify_result::not_identified;
    }
    disk.raw = false;
    // A raw disk before this one may have left its track size here.
    disk.block_size = FILE_BLOCK_SIZE;
    char digits[3];
    if (!find_archive_file(disk, digits)) {
        console_line("Not an ZARNSAV disk");
        return identify_result::not_identified;
    }
    disk.found_disk = three_digit_value(digits);
    show_disk_line(digits, disk.found_set);
    // "ZARNPACK.000" is never a disk of a set.
    return disk.found_disk != 0 ? identify_result::identified : identify_result::not_identified;
}

// Example: disk 2 is expected and disk 5 of the same set is inserted. The first pass prints "Disk
// out of sequence" and offers R; on R the disk is identified again, ZARNPACK.005 is opened,
// expected_disk becomes 5 and the result is restarted, so the next call asks for 006.
next_disk_result lister_next_disk(lister_disk& disk) {
    release_disk(disk);
    // Raised once per call, outside the loop, so a refused disk does not move the sequence on.
    ++disk.expected_disk;
    char expected_text[3];
    disk_number_text(disk.expected_disk, expected_text);
    std::string prompt = "Insert disk ";
    prompt.append(expected_text, 3);
    prompt += " in drive ";
    prompt += disk.drive_letter;
    prompt += ": and press Return ";
    DosBeep(400, 250);

    const char* keys = "\r";
    const char* suffix = "";
    bool restart = false;
    while (true) {
        const char answer = console_ask(prompt + suffix, keys);
        // R is offered for one prompt after a mismatch; other failures fall back to Return alone.
        keys = "\r";
        suffix = "";
        const identify_result identified = identify_disk(disk);
        if (identified == identify_result::fatal) return next_disk_result::aborted;
        if (identified == identify_result::not_identified) continue;

        disk.bytes_read = 0;
        // first_disk stays true until a disk is accepted, so after a refusal the next disk
        // inserted sets the stamp anew.
        if (disk.first_disk) {
            // Any set may come first.
            disk.set_stamp = disk.found_set;
            write_set_line(disk);
        }
        // An open failure after R comes back here with restart still true from the last pass.
        restart = false;
        if (disk.found_disk != disk.expected_disk || disk.found_set != disk.set_stamp) {
            if (answer != 'r') {
                console_line(disk.found_set == disk.set_stamp ? "Disk out of sequence" : "Wrong ZARNSAV set");
                suffix = "or R to restart from this disk";
                keys = "\rr";
                continue;
            }
            restart = true;
        }
        disk.bytes_left = disk.found_stream_bytes;
        // The archive file of the disk in the drive: on a restart that is
        // not the one asked for.
        disk_number_text(disk.found_disk, disk.archive_name + 11);
        if (open_disk_stream(disk) != NO_ERROR) {
            console_line("Error opening archive file");
            continue;
        }
        break;
    }
    disk.first_disk = false;
    disk.bytes_read = 0;
    disk.last_block = false;
    if (restart) {
        disk.expected_disk = disk.found_disk;
        disk.set_stamp = disk.found_set;
        write_set_line(disk);
    }
    disk_number_text(disk.expected_disk, disk.disk_text);
    return restart ? next_disk_result::restarted : next_disk_result::accepted;
}
