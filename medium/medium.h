// The medium a backup set lies on, behind one interface: an archive file
// ZARNPACK.nnn on a drive that has a file system (file mode), or the tracks
// of a floppy opened as a device (raw mode, /R). The programs open a disk in
// the mode they find or were asked for; from then on they write, read back,
// read, truncate and close through the backend's table and never ask which
// mode it is.
//
//   medium.h          the interface, the hooks, opening a disk
//   archive_file.cpp  the file-mode backend
//   raw_drive.cpp     the raw-mode backend: drive, tracks, format, header
//   raw_test.cpp      the readers' test for a raw disk
//   geometry.h        raw layout: geometry from the BPB, logical tracks
//   volume_header.h   the raw disk's volume header, built and parsed
//   archive_search.h  finding ZARNPACK.nnn files on a drive
//
// Stream positions are stream bytes from the start of the disk: the offset
// of a block in the archive file, or (raw) the block's logical track times
// the track size, counted from track 1.
#pragma once

#include <cstdint>

#include "medium/geometry.h"
#include "medium/volume_header.h"
#include "os2/os2.h"

namespace medium {

struct medium;

// What a program sees of the medium's work: trace numbers, notes on the
// disk row, and errors the run cannot survive.
struct medium_hooks {
    void* context = nullptr;
    void (*trace_point)(unsigned number) = nullptr;                  // optional
    void (*trace_step)(const char* text, unsigned number) = nullptr;  // optional
    void (*note)(void* context, const char* text) = nullptr;
    void (*fatal)(void* context, const char* text, APIRET rc) = nullptr;
};

// Trace numbers of the steps both the backup program and the readers take,
// which each shows under numbers of its own (0: no trace).
struct release_steps {
    unsigned start = 0;
    unsigned unlock_before = 0, unlock_after = 0;
    unsigned close_before = 0, close_after = 0;
    bool show_close = false;  // trace_step("Close", handle)
};
struct step_numbers {
    release_steps raw_release;
    release_steps file_release;
    unsigned seek_before = 0, seek_after = 0;  // file mode, back to a block
    unsigned read_before = 0, read_after = 0;  // file mode, a block read
};

// One backend: the operations whose work differs between the modes.
struct backend {
    // Puts a block (length bytes) at stream position `at`; false after a
    // failure, noted on the disk row.
    bool (*write)(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at);
    // Reads the block written at `at` back and compares it; false (noted
    // "Disk verify error") when it differs or cannot be read.
    bool (*read_back)(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at);
    // Reads the block at `at` into buffer (FILE_BLOCK_SIZE bytes): the bytes
    // that arrived, at most length; ok when all of them did. An archive file
    // is read where the last read or seek left it.
    std::uint32_t (*read)(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t at, bool& ok);
    // Places the medium so that the next read gets the block at `at` (a
    // track is addressed anyway: nothing to do there); false when that
    // position cannot be reached.
    bool (*seek)(medium& m, std::uint32_t at);
    // The disk keeps only its first stream_bytes: the archive file is cut
    // (a raw disk's header, written when it is closed, counts them anyway).
    void (*truncate)(medium& m, std::uint32_t stream_bytes);
    // Finishes a written disk and closes it: the archive file gets the set
    // stamp; a raw disk gets its volume header with stream_bytes, and the
    // drive is unlocked.
    void (*close)(medium& m, std::uint32_t stream_bytes);
    // Closes the disk as it is (nothing is written).
    void (*release)(medium& m);
    // Trace shown when a block failed and the disk is left (0: none), and
    // after a block is written (0: none).
    unsigned leave_trace;
    unsigned written_trace;
};

extern const backend file_backend;
extern const backend raw_backend;

struct medium {
    const backend* ops = &file_backend;
    medium_hooks hooks;
    const step_numbers* steps = nullptr;  // nullptr: no numbers for the shared steps
    HFILE handle = 0;                     // the archive file, or the locked drive; 0: closed
    bool verify = false;                  // /V: written through, never from a cache
    bool started = false;                 // a disk was started for writing
    std::uint8_t* scratch = nullptr;      // FILE_BLOCK_SIZE bytes: blocks read back, track 0

    // The set stamp and the names of the disk in use: the archive file
    // gets the stamp when it is closed, a raw disk's header all of it.
    volume_header volume;

    // Raw mode.
    BYTE bpb[BPB_SIZE] = {};
    drive_geometry geometry;
    std::int32_t capacity = 0;    // stream bytes a disk holds
    bool header_pending = false;  // write the volume header when the disk is closed
    // 0: tracks are only written; 1: each track is formatted before it is
    // written; -1: the header was just built, only its sector is written.
    int format_state = 0;
};

// ---- the operations, whatever the mode

// Writes the block at `at`; with /V reads it back and compares.
bool put_block(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at);
inline std::uint32_t read_block(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t at,
                                bool& ok) {
    return m.ops->read(m, buffer, length, at, ok);
}
inline bool seek(medium& m, std::uint32_t at) { return m.ops->seek(m, at); }
inline void truncate(medium& m, std::uint32_t stream_bytes) { m.ops->truncate(m, stream_bytes); }
inline void close(medium& m, std::uint32_t stream_bytes) { m.ops->close(m, stream_bytes); }
inline void release(medium& m) { m.ops->release(m); }
inline bool is_open(const medium& m) { return m.handle != 0; }
// /A: the disk found holds the earlier run's blocks and goes on being
// written; when it is closed it is finished as one started by this run.
void resume_disk(medium& m);

void trace(const medium& m, unsigned number);
void note(const medium& m, const char* text);

// ---- file mode (archive_file.cpp)

enum class file_access {
    read,    // a reader's: read only, others may read too
    append,  // /A: read and write, others may only read
};
// Opens an existing archive file ("A:ZARNPACK.001"); the return code.
APIRET open_archive_file(medium& m, const char* name, file_access access);
// Creates (or replaces) the archive file of a new disk with initial_size
// bytes set aside; the return code.
APIRET create_archive_file(medium& m, const char* name, std::uint32_t initial_size);
// Date and time of the open archive file's last write; the return code.
APIRET archive_file_stamp(const medium& m, FDATE& date, FTIME& time);
// Size of the open archive file: the stream bytes on the disk.
APIRET archive_file_size(const medium& m, std::uint32_t& bytes);

// ---- raw mode (raw_drive.cpp)

// Opens and locks drive `letter` (an open drive is closed first); with
// first_disk checks that the medium is removable and fixes the geometry
// from its parameter block. The stream capacity of a disk, or a negated
// return code.
std::int32_t open_raw_drive(medium& m, char letter, bool first_disk);
// Logical track n into buffer (FILE_BLOCK_SIZE bytes): the bytes the track
// holds for stream data, 0 when it cannot be read or does not exist.
std::uint32_t read_track(medium& m, std::uint32_t n, std::uint8_t* buffer);
// "Invalid bpb" (fatal) when the geometry does not fit a track layout.
void check_track_table(const medium& m);
// Reads track 0 into the scratch buffer and parses its volume header; false
// when the track cannot be read.
bool read_volume_header(medium& m, volume_header& header);
// The disk in the drive cannot be read: it is formatted while it is
// written, track 0 (the header sector, then zeros) first.
void must_format(medium& m);
// Starts writing the disk (its header from m.volume): formats and writes
// track 0 first when must_format was called. 0, or -1 when track 0 could
// not be written.
int start_raw_disk(medium& m);

// ---- raw mode for readers (raw_test.cpp)

enum class raw_test_result {
    raw,      // the drive is open and locked, its geometry set: track 0 may be read
    not_raw,  // no raw disk here (the drive may still be open: leave_raw_test)
    fatal,    // the drive's parameters cannot be read or set (reported)
};
// Opens drive `letter` as a device, locks it and takes the geometry its
// parameter block recommends, when that fits a track layout and one block.
raw_test_result test_raw_drive(medium& m, char letter);
// Undoes what the raw test did to a drive still open and closes it; with
// redetermine the driver learns the medium anew.
void leave_raw_test(medium& m, bool redetermine);

}  // namespace medium
