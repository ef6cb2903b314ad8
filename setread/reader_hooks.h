// What a program gives the set reader: its settings and its two tables of
// hooks (disks, records), and the words of their answers.
#pragma once

#include <cstdint>

#include "common/format.h"
#include "medium/medium.h"
#include "os2/os2.h"

namespace setread {

constexpr std::uint32_t READ_BUFFER_SIZE = FILE_BLOCK_SIZE;

// What differs between the programs that read sets, besides their hooks.
struct reader_settings {
    char drive_letter = 'A';
    char archive_base[9] = "ZARNPACK";  // eight characters
    char prompt_word[64] = "disk";      // "Insert <word> 001 in drive A: ..."
    medium::raw_choice raw = medium::raw_choice::detect;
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

// The user's answer to a damage question.
enum class damage_answer {
    abort,      // A: the run ends (the program records or shows why)
    retry,      // R: the block is read again
    ignore,     // I: the block or record is taken as it is
    skip,       // S: the rest of the block is dropped
    next_disk,  // N, or Return at the older format's question: the rest of the disk
};
// The answer a key of a damage question stands for ('a', 'r', 'i', 's',
// 'n', '\r'; any other key ignores the damage).
damage_answer answer_of_key(char key);

// What the program makes of one complete record.
enum class verdict {
    go_on,        // on to the next record
    skip,         // drop the rest of the block and resynchronise
    next_floppy,  // drop the rest of the disk and resynchronise
    finished,     // the set is done (end record)
    stopped,      // the run ends (abort, fatal error), recorded by the program
};

// The disk side: prompts, the disks found and the counts of a disk. Its
// `medium` table (the context every disk hook gets, notes on the disk row,
// fatal errors, trace numbers) is the medium's own: the medium uses it as
// it stands. Hooks marked optional may be left empty.
struct disk_hooks {
    medium::medium_hooks medium;
    char (*ask_for_disk)(void* context, const char* prompt, const char* keys) = nullptr;
    void (*clear_prompt)(void* context) = nullptr;    // optional
    void (*clear_disk_row)(void* context) = nullptr;  // optional
    // A disk was recognised: its three digits and set stamp.
    void (*disk_found)(void* context, const char* digits, set_stamp stamp) = nullptr;
    // The set being read got its stamp: the first disk, or a restart. Optional.
    void (*set_taken)(void* context, set_stamp stamp) = nullptr;
    void (*disk_accepted)(void* context, std::uint32_t disks_so_far) = nullptr;  // optional
    void (*bytes_read)(void* context, std::uint32_t total) = nullptr;            // optional
    void (*beep)(void* context) = nullptr;                                       // optional
    // The medium a list put in the drive ("Drive A: /path"), once its disk
    // was accepted. Optional.
    void (*medium_taken)(void* context, const char* text) = nullptr;
    // A line for the log and plain output: why the drive is not ready, in
    // the user's words. Optional.
    void (*drive_cause)(void* context, const char* text) = nullptr;
};

// The record side: damage and what becomes of each record.
struct record_hooks {
    void* context = nullptr;
    // Damage: the answer steers the reader (abort stops it; the hook records
    // or shows the abort itself).
    damage_answer (*damage)(void* context, const damage_report& report) = nullptr;
    // Whole blocks given up: a block skipped after a read error, the blocks
    // left on a disk passed over. Optional.
    void (*blocks_given_up)(void* context, std::uint32_t blocks) = nullptr;
    // Stream data were given up: the open entry may be cut short. Optional.
    void (*data_lost)(void* context) = nullptr;
    // After a resync the reader is aligned on a record start again
    // (optional). take_record gets every complete record whose header is
    // good and whose CRC matched or was accepted; its record buffer may be
    // changed in place.
    void (*realigned)(void* context) = nullptr;
    verdict (*take_record)(void* context, std::uint8_t* record) = nullptr;
};

struct reader_hooks {
    disk_hooks disk;
    record_hooks records;
};

}  // namespace setread
