// The steps the set reader's own files share; not for the programs.
#pragma once

#include "setread/set_reader.h"

namespace setread {

// Asks for the next disk until one is accepted; true on a restart from a
// disk out of order. Stops (returns false, stopped set) after a fatal hook.
bool mount_next_disk(set_reader& reader, bool& stopped);
// What the disk in the drive holds: the disk number, 0 when the disk is
// not usable (a note says why where there is a reason to give), -1 after a
// fatal error.
int recognise_disk(set_reader& reader);
// The number three disk digits stand for.
int digits_value(const char* digits);
// media_choice.cpp: with a list of media, puts in the first medium not
// taken yet that holds the expected disk of the set (any set for the first
// disk); false when none does.
bool take_medium_from_list(set_reader& reader);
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
// Wires the medium to the reader's settings, its hooks' disk side and the
// block buffer.
void attach_medium(set_reader& reader);
// Opens the accepted disk's stream (file mode); a raw disk's drive is open.
APIRET open_disk_stream(set_reader& reader);
// Reads the next block (n bytes) into the block buffer; got: the bytes
// that arrived.
APIRET read_medium(set_reader& reader, std::uint32_t n, std::uint32_t& got);
// Gives data up: the reader resynchronises and the program hears of it.
void give_up_data(set_reader& reader);
void trace(const set_reader& reader, unsigned number);
void disk_note(const set_reader& reader, const char* text);
// The fatal hook: the run ends (the reader stops after it).
void fatal(const set_reader& reader, const char* text);
// Writes disk number n as three digits into the archive file name.
void set_archive_number(set_reader& reader, int disk_number);

}  // namespace setread
