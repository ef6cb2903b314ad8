// The one reader of backup sets, shared by the restore program and the
// lister: it asks for each disk of the set in turn, tells a raw-mode disk
// from a file-mode one, checks set and sequence (with restart from a disk out
// of order), reads blocks by size and tests them, joins the stream records
// across blocks and disks, tests each record header and record CRC, and
// resynchronises after damage. What the user sees, and what becomes of each
// record, belongs to the program: it fills a table of hooks.
#pragma once

#include <cstdint>
#include <vector>

#include "common/format.h"
#include "medium/medium.h"
#include "os2/os2.h"

namespace setread {

constexpr std::uint32_t READ_BUFFER_SIZE = FILE_BLOCK_SIZE;

enum class raw_test {
    detect,  // every disk is tested for raw mode first
    never,   // file-mode disks only
    only,    // raw-mode disks only
};

// What differs between the programs that read sets, besides their hooks.
struct reader_settings {
    char drive_letter = 'A';
    char archive_base[9] = "ZARNPACK";  // eight characters
    char prompt_word[64] = "disk";      // "Insert <word> 001 in drive A: ..."
    raw_test raw = raw_test::detect;
    bool go = false;  // the first disk prompt is answered with Return at once
    // Standard input is not a terminal: once it has come to its end no
    // disk prompt is put; the first disk is the one in the drive, and a
    // disk that no medium of the drive's list holds ends the run.
    bool unattended = false;
    // A raw disk of the older format is refused with the note
    // "Zarnsav 1.4 disk"; otherwise it is simply not a raw disk.
    bool note_old_version_disks = false;
};

// Damage the reader meets, each put to the user as one question.
enum class damage_kind {
    read_error,          // unreadable block, or header not matching its size
    block_crc,           // block_crc does not match the data
    record_header,       // marker, type or payload_length invalid
    old_version_record,  // a record of the older format: a good header but marker 0x55
    record_crc,          // record_crc does not match the payload
};

struct damage_report {
    damage_kind kind;
    const char* prompt;      // the question
    const char* keys;        // the answers it offers, among "arisn" and "\r"
    const char* abort_text;  // what Abort ends the run with
};

// The question the reader puts for each kind of damage.
const damage_report& damage_question(damage_kind kind);

// What the program makes of one complete record.
enum class verdict {
    go_on,        // on to the next record
    skip,         // drop the rest of the block and resynchronise
    next_floppy,  // drop the rest of the disk and resynchronise
    finished,     // the set is done (end record)
    stopped,      // the run ends (abort, fatal error), recorded by the program
};

// The program's side of the reader. Every hook gets `context` first; hooks
// marked optional may be left empty.
struct reader_hooks {
    void* context = nullptr;

    // Disk prompts and what they find.
    char (*ask_for_disk)(void* context, const char* prompt, const char* keys) = nullptr;
    void (*clear_prompt)(void* context) = nullptr;    // optional
    void (*clear_disk_row)(void* context) = nullptr;  // optional
    void (*disk_note)(void* context, const char* text) = nullptr;
    // A disk was recognised: its three digits and set stamp.
    void (*disk_found)(void* context, const char* digits, std::uint16_t date, std::uint16_t time) = nullptr;
    // The set being read got its stamp: the first disk, or a restart. Optional.
    void (*set_taken)(void* context, std::uint32_t stamp) = nullptr;
    void (*disk_accepted)(void* context, std::uint32_t disks_so_far) = nullptr;  // optional
    void (*bytes_read)(void* context, std::uint32_t total) = nullptr;            // optional
    void (*beep)(void* context) = nullptr;                                       // optional
    // The medium a list put in the drive ("Drive A: /path"), once its disk
    // was accepted. Optional.
    void (*medium_taken)(void* context, const char* text) = nullptr;
    // A line for the log and plain output: why the drive is not ready, in
    // the user's words. Optional.
    void (*drive_cause)(void* context, const char* text) = nullptr;
    // Unrecoverable: the drive's parameters cannot be read or set.
    void (*fatal)(void* context, const char* text, std::uint32_t code) = nullptr;

    // Damage: the answer steers the reader ('a' stops it; the hook records
    // or shows the abort itself).
    char (*damage)(void* context, const damage_report& report) = nullptr;
    // Whole blocks given up: a block skipped after a read error, the blocks
    // left on a disk passed over. Optional.
    void (*blocks_given_up)(void* context, std::uint32_t blocks) = nullptr;
    // Stream data were given up: the open entry may be cut short. Optional.
    void (*data_lost)(void* context) = nullptr;

    // Records. After a resync the reader is aligned on a record start again
    // (optional). take_record gets every complete record whose header is
    // good and whose CRC matched or was accepted; its record buffer may be
    // changed in place.
    void (*realigned)(void* context) = nullptr;
    verdict (*take_record)(void* context, std::uint8_t* record) = nullptr;

    // Step numbers of the disk code (optional).
    void (*trace_point)(unsigned number) = nullptr;
    void (*trace_step)(const char* text, unsigned number) = nullptr;
};

struct set_reader {
    reader_settings settings;
    reader_hooks hooks;
    std::uint8_t* block = nullptr;   // READ_BUFFER_SIZE bytes: the block just read
    std::uint8_t* record = nullptr;  // RECORD_BUFFER_SIZE bytes: the record being joined

    char archive_name[16] = "";    // "A:ZARNPACK.001"
    bool go = false;

    // The drive's list of media: which were taken already, and the path of
    // the one just put in (noted once its disk is accepted).
    std::vector<bool> media_used;
    char medium_text[300] = "";
    bool default_taken = false;  // unattended: the first prompt's Return
    char stop_text[128] = "";    // why an unattended run ends
    int tries_not_ready = 0;     // for the disk asked for, the drive not ready

    // The set.
    int expected_disk = 0;
    bool first_disk = true;
    std::uint32_t expected_set = 0;
    std::uint32_t disk_count = 0;

    // What the last recognition found.
    int found_disk = 0;
    char found_digits[4] = "";
    std::uint32_t found_set = 0;
    std::uint32_t disk_stream_bytes = 0;

    // The disk in use: its archive file, or the locked drive of a raw disk.
    medium::medium medium;
    std::uint32_t block_size = READ_BUFFER_SIZE;
    std::int64_t bytes_left_on_disk = 0;
    std::uint32_t bytes_read_on_disk = 0;  // up to the end of the block just read
    std::uint32_t total_bytes_read = 0;
    bool last_block = false;  // the block just read had LAST_BLOCK

    // Joining records.
    bool resync_pending = false;
    std::uint32_t record_missing = 0;  // 0: the next byte starts a record
    bool header_split = false;
    std::uint32_t record_fill = 0;
};

enum class step_result {
    more,      // go on with the next block
    finished,  // the end record, or the end of the set
    stopped,   // abort or fatal error, recorded by the program's hooks
};

// Wires the reader to its settings, hooks and buffers and leaves it without
// a disk, so that the first step asks for disk 001.
void start_set_reader(set_reader& reader, const reader_settings& settings, const reader_hooks& hooks,
                      std::uint8_t* block_buffer, std::uint8_t* record_buffer);

// One step: makes sure a disk is in use, reads and tests its next block and
// joins its records.
step_result read_step(set_reader& reader);

enum class fetch_result {
    block_ready,    // the block buffer holds a tested (or accepted) block
    block_dropped,  // a block or disk was given up: the reader resynchronises
    end_of_set,     // the last disk is used up and its last block had LAST_BLOCK
    stopped,        // abort or fatal error, recorded by the program's hooks
};

// The first half of read_step: makes sure a disk is in use and reads and
// tests its next block.
fetch_result fetch_block(set_reader& reader);

// Joins the records of one tested block (the second half of read_step).
step_result join_block(set_reader& reader, const std::uint8_t* block);

// Gives data up: the reader resynchronises and the program hears of it.
void give_up_data(set_reader& reader);

// Drops the rest of the current disk: the next step asks for the next one.
void drop_rest_of_disk(set_reader& reader);

// Closes the archive file, or unlocks and closes the drive.
void release_disk(set_reader& reader);

// ---- inside the reader
// Asks for the next disk until one is accepted; true on a restart from a
// disk out of order. Stops (returns false) after a fatal hook.
bool mount_next_disk(set_reader& reader, bool& stopped);
// Raw test, then the archive file search: the disk number, 0 when the disk
// is not usable (a note says why where there is a reason to give), -1 after
// a fatal error.
int recognise_disk(set_reader& reader);
// media_choice.cpp: with a list of media, puts in the first medium not
// taken yet that holds the expected disk of the set (any set for the first
// disk); false when none does.
bool take_medium_from_list(set_reader& reader);
// Unattended, a drive not ready this many times for one disk ends the run.
constexpr int MAX_TRIES_NOT_READY = 3;
// Unattended and no key will come (or keys would only repeat the prompt
// for a drive that stays not ready): a disk prompt cannot be answered.
bool no_key_will_come(const set_reader& reader);
// No key will come: the first disk prompt of the run is answered with
// Return once.
bool take_default_answer(set_reader& reader);
// Why an unattended run ends: no medium holds the disk it needs.
const char* unattended_stop_text(set_reader& reader);
// The drive_cause hook with why the drive is not ready, if the layer knows
// (counted in tries_not_ready).
void note_drive_cause(set_reader& reader);
// The medium_taken hook with the medium a list put in (once).
void note_medium_taken(set_reader& reader);
// Wires the medium to the program's hooks and the block buffer.
void attach_medium(set_reader& reader);
// Opens the accepted disk's stream (file mode); a raw disk's drive is open.
APIRET open_disk_stream(set_reader& reader);
// Reads the next block into the block buffer; the number of bytes that
// arrived, short of n on failure.
std::uint32_t read_medium(set_reader& reader, std::uint32_t n, bool& ok);
// Back to the start of the block just tried (before a Retry).
void reposition(set_reader& reader);
void trace(const set_reader& reader, unsigned number);
// Writes disk number n as three digits into the archive file name.
void set_archive_number(set_reader& reader, int disk_number);

}  // namespace setread
