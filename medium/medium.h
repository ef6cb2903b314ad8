// The medium a backup set lies on, behind one interface: an archive file
// ZARNPACK.nnn on a drive that has a file system (file mode), or the tracks
// of a floppy opened as a device (raw mode, /R). The medium alone knows the
// mode: a program says once how its disks are to be taken (raw_choice), and
// from then on opens, recognises, starts, clears, writes, reads and closes
// disks through the operations below, which go to the backend chosen when
// the disk was opened. No program asks which mode a disk is in.
//
//   medium.h            the interface, the hooks, the operations
//   backend_parts.h     what the backends share (not for the programs)
//   medium.cpp          the operations common to both modes
//   recognise.cpp       what a disk holds: one answer for every program
//   archive_file.cpp    the file-mode backend
//   drive_files.cpp     file mode: free space, removability, clearing a disk
//   raw_drive.cpp       the raw-mode backend: drive, tracks, format, header
//   raw_test.cpp        the readers' test for a raw disk
//   geometry.h          raw tracks: geometry from the BPB, logical tracks
//   volume_header.h     the raw disk's volume header, built and parsed
//   archive_search.h    finding ZARNPACK.nnn files on a drive
//
// Stream positions are stream bytes from the start of the disk: the offset
// of a block in the archive file, or (raw) the block's logical track times
// the track size, counted from track 1.
//
// Errors: every operation that can fail returns an APIRET, NO_ERROR when it
// did its work, otherwise the code of the call that failed, or
// ERROR_GEN_FAILURE where no call failed (a short read, a block that reads
// back different, a geometry the tracks cannot take). Operations that put
// the reason on the disk row say so. Counts and sizes come back through
// reference parameters.
#pragma once

#include <cstdint>

#include "common/format.h"
#include "medium/archive_search.h"
#include "medium/geometry.h"
#include "medium/volume_header.h"
#include "os2/os2.h"

namespace medium {

struct medium;

// How a program takes its disks: set once for the run, before any disk is
// opened.
enum class raw_choice {
    never,   // file mode only (the backup program without /R; a reader's /D)
    detect,  // a reader: every disk is tested for raw mode first
    only,    // raw mode only (the backup program's /R; the restore's /R)
};

// Whose disks these are: the backup program writes them, a reader reads.
enum class disk_use { write, read };

// What a program sees of the medium's work: trace numbers, notes on the
// disk row, and errors the run cannot survive.
struct medium_hooks {
    void* context = nullptr;
    void (*trace_point)(unsigned number) = nullptr;                  // optional
    void (*trace_step)(const char* text, unsigned number) = nullptr;  // optional
    void (*note)(void* context, const char* text) = nullptr;
    // An error the run cannot survive ("Can't read BPB", "Invalid bpb"). The
    // hook may end the program (the backup program's does) or record the
    // error and return (the readers' do): the operation that called it then
    // fails with `rc` (ERROR_GEN_FAILURE when 0) and does nothing more, and
    // the program ends its run.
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
    unsigned seek_before = 0, seek_after = 0;      // file mode, back to a block
    unsigned read_before = 0, read_after = 0;      // file mode, a block read
    unsigned stream_before = 0, stream_after = 0;  // file mode, the archive file opened to be read
    // Recognition: the raw disk's track 0 read, unreadable, read; the file
    // search begun and ended.
    unsigned label_start = 0, label_before = 0, label_unreadable = 0, label_read = 0;
    unsigned search_start = 0, search_end = 0;
    // The archive search's own numbers: first look, further looks, names.
    unsigned search_first = 0, search_next = 0, search_name = 0;
};

// What a disk holds, the same answer for the backup program and the
// readers.
enum class disk_content {
    none,         // no disk of a backup set
    unreadable,   // raw: track 0 cannot be read (a disk to format while writing)
    backup,       // a disk of a set: digits, stamp, stream bytes, block size
    old_version,  // a raw disk written by the older version
};
struct disk_found {
    disk_content content = disk_content::none;
    char digits[4] = "";  // the disk number, three digits
    set_stamp stamp;
    std::uint32_t stream_bytes = 0;
    // The block size the disk is read in (a track, or a file-mode block),
    // and the one its volume header names (file mode: the same).
    std::uint32_t block_size = 0;
    std::uint32_t recorded_block_size = 0;
    bool numbered = false;  // the name ends in three digits
};

// One backend: the operations whose work differs between the modes. The
// medium's own table (the programs call the operations further down);
// every entry follows the error convention above.
struct backend {
    // Puts a block (length bytes) at stream position `at`; a failure is
    // noted on the disk row.
    APIRET (*write)(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at);
    // Reads the block written at `at` back and compares it; noted "Disk
    // verify error" when it differs or cannot be read.
    APIRET (*read_back)(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at);
    // Reads length bytes of the block at `at` into buffer (FILE_BLOCK_SIZE
    // bytes); got: the bytes that arrived.
    APIRET (*read)(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t at, std::uint32_t& got);
    // Places the medium at `at` for the writes that follow.
    APIRET (*seek)(medium& m, std::uint32_t at);
    // The disk keeps only its first stream_bytes: the archive file is cut
    // (a raw disk's header, written when it is closed, counts them anyway).
    void (*truncate)(medium& m, std::uint32_t stream_bytes);
    // Finishes a written disk and closes it: the archive file gets the set
    // stamp; a raw disk gets its volume header with stream_bytes, and the
    // drive is unlocked.
    void (*close)(medium& m, std::uint32_t stream_bytes);
    // Closes the disk as it is (nothing is written).
    void (*release)(medium& m);

    // The backup program's side.
    // Opens the disk in the drive to be written; room: its capacity (raw)
    // or the drive's free space.
    APIRET (*open)(medium& m, bool first_disk, std::int32_t& room);
    // The room on the disk once it is recognised (and cleared).
    APIRET (*room)(medium& m, std::int32_t& room);
    // What the disk holds (disk_found); any_name: a raw disk of any base
    // name counts (the /A search).
    void (*recognise)(medium& m, disk_found& found, bool any_name);
    // The end of a recognition: a search still open is closed.
    void (*end_recognition)(medium& m);
    // The old set found is given up: its archive files are deleted (a raw
    // disk is simply written over).
    void (*drop_found)(medium& m);
    // Whether the disk's files may be deleted wholesale (/K, D): only on
    // removable media with a file system. first_check: /K's check, which
    // shows its step number and ends the run when the drive cannot say.
    bool (*may_clear)(medium& m, bool first_check);
    // Deletes every file and directory on the disk (/K, D).
    void (*clear)(medium& m);
    // Starts a new disk named archive_name with `room` bytes free; for the
    // first disk stamp is set to the set stamp.
    APIRET (*start)(medium& m, const char* archive_name, bool first_disk, std::int32_t room, set_stamp& stamp);
    // The room for appending from stream position `kept` on, the disk
    // holding `last_block` bytes more (the last block, rewritten in place).
    std::int32_t (*append_room)(medium& m, std::uint32_t kept, std::uint32_t last_block);

    // A reader's side, and /A: opens the stream of the disk recognised, to
    // be read (a reader) or appended to (the backup program).
    APIRET (*open_stream)(medium& m, const char* archive_name);

    // A disk that cannot be opened may be made usable by the user's format
    // program (/W); raw disks are formatted while they are written instead.
    bool takes_format_program;
    // A disk with no room may still be the last disk of a set (/A): its
    // last block is written again where it stands. A raw drive that gives
    // no capacity has no usable geometry.
    bool full_disk_may_be_last;
    // Trace shown when a block failed and the disk is left (0: none), after
    // a block is written (0: none), and when an old set is found active or
    // old (the backup program's numbers).
    unsigned leave_trace;
    unsigned written_trace;
    unsigned active_trace;
    unsigned old_trace;
};

extern const backend file_backend;
extern const backend raw_backend;

struct medium {
    // Set once for the run (set_up_medium).
    char drive_letter = 'A';
    char archive_base[9] = "ZARNPACK";
    raw_choice raw = raw_choice::never;
    disk_use use = disk_use::write;
    bool verify = false;  // /V: written through, never from a cache
    // A reader: a raw disk of the older format is taken as such; otherwise
    // it is simply not a raw disk.
    bool take_old_version = false;
    const medium_hooks* hooks = nullptr;
    const step_numbers* steps = nullptr;  // nullptr: no numbers for the shared steps
    std::uint8_t* scratch = nullptr;      // FILE_BLOCK_SIZE bytes: blocks read back, track 0

    // Set by the medium's own open.
    const backend* ops = &file_backend;
    HFILE handle = 0;       // the archive file, or the locked drive; 0: closed
    bool started = false;   // a disk was started for writing
    std::uint32_t position = 0;  // file mode: where the next read or write takes place
    archive_search search;  // file mode: the archive files of a disk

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

// A trace number through the program's hook (0: none).
void trace(const medium& m, unsigned number);

// Sets the medium up for a run: drive, base name, raw choice, whose disks
// they are, the program's hooks and step numbers (kept, not copied) and
// the scratch buffer.
void set_up_medium(medium& m, char drive_letter, const char* archive_base, raw_choice raw, disk_use use,
                   const medium_hooks* hooks, const step_numbers* steps, std::uint8_t* scratch);

// ---- the backup program's disks

// Opens the disk in the drive to be written: a raw drive (room: its
// capacity), or a probe of a file-mode disk (room: its free space).
inline APIRET open_for_writing(medium& m, bool first_disk, std::int32_t& room) {
    return (m.raw == raw_choice::only ? raw_backend : file_backend).open(m, first_disk, room);
}
// What the disk opened holds; end_recognition afterwards.
inline void recognise(medium& m, disk_found& found, bool any_name) { m.ops->recognise(m, found, any_name); }
inline void end_recognition(medium& m) { m.ops->end_recognition(m); }
inline void drop_found(medium& m) { m.ops->drop_found(m); }
inline bool may_clear(medium& m, bool first_check) { return m.ops->may_clear(m, first_check); }
inline void clear(medium& m) { m.ops->clear(m); }
inline APIRET room(medium& m, std::int32_t& bytes) { return m.ops->room(m, bytes); }
inline APIRET start_disk(medium& m, const char* archive_name, bool first_disk, std::int32_t room_on_disk,
                         set_stamp& stamp) {
    return m.ops->start(m, archive_name, first_disk, room_on_disk, stamp);
}
// The trace of a backup disk found: of the set being written, or old.
inline void trace_found(const medium& m, bool active) { trace(m, active ? m.ops->active_trace : m.ops->old_trace); }
inline bool takes_format_program(const medium& m) { return m.ops->takes_format_program; }
inline bool full_disk_may_be_last(const medium& m) { return m.ops->full_disk_may_be_last; }
// The disk being started is formatted while it is written.
inline bool formats_while_writing(const medium& m) { return m.format_state != 0; }
// Block size of the disks of this run once the first one is open.
std::uint32_t block_size(const medium& m);
// /A: the last disk found (its stream opened with open_stream) goes on
// being written; when it is closed it is finished as one started by this
// run, with this name and stamp.
void resume_disk(medium& m, const char* archive_name, set_stamp stamp);
inline std::int32_t append_room(medium& m, std::uint32_t kept, std::uint32_t last_block) {
    return m.ops->append_room(m, kept, last_block);
}

// ---- reading disks

// Opens the disk in the drive as the raw choice says (a raw test first
// unless never) and tells what it holds. ERROR_GEN_FAILURE (or the call's
// code) after the fatal hook; a disk that holds no set is content none.
APIRET recognise_for_reading(medium& m, disk_found& found);
// Opens the stream of the disk recognised (file mode: its archive file,
// for a reader to read, for the backup program to append to; a raw disk's
// drive is open already).
inline APIRET open_stream(medium& m, const char* archive_name) { return m.ops->open_stream(m, archive_name); }

// "%.75s:%d": a note with a return code, as the disk row shows it.
void note_with_code(char* out, std::size_t size, const char* text, std::int32_t code);

// ---- blocks, whatever the mode

// Writes the block (length bytes of a FILE_BLOCK_SIZE buffer: a raw track
// is written whole) at `at`; with /V reads it back and compares.
APIRET put_block(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at);
// Reads length bytes of the block at `at`, wherever the last read left the
// medium; got: the bytes that arrived.
inline APIRET read_block(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t at,
                         std::uint32_t& got) {
    return m.ops->read(m, buffer, length, at, got);
}
// The writes that follow go to `at`.
inline APIRET seek(medium& m, std::uint32_t at) { return m.ops->seek(m, at); }
inline void truncate(medium& m, std::uint32_t stream_bytes) { m.ops->truncate(m, stream_bytes); }
inline void close(medium& m, std::uint32_t stream_bytes) { m.ops->close(m, stream_bytes); }
inline void release(medium& m) { m.ops->release(m); }
inline bool is_open(const medium& m) { return m.handle != 0; }
// The backup program's traces: a failed block leaves the disk; a block
// was written.
inline void trace_disk_left(const medium& m) { trace(m, m.ops->leave_trace); }
inline void trace_block_written(const medium& m) { trace(m, m.ops->written_trace); }

}  // namespace medium
