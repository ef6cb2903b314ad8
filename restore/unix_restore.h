// The Linux record of an entry (common/unix_record.h) on the restore side:
// read from the header record before the target is touched, then given to
// the restored file, directory or link, or compared in verify mode.
//
// - Modes are set as stored (masked by the umask when the program does not
//   run as root), owner and group only when it runs as root, the names
//   taking precedence over the numbers where the host knows them.
// - A file is never open to anyone its stored mode does not allow: it is
//   written as a new private file (new_file.cpp) and gets its owner and
//   mode when it is whole, before it takes the target's name.
// - Directories take theirs at the end of the set, after everything inside
//   them was made.
// - A link is made as a link with the stored target text (never a file,
//   never written through); a drive that cannot hold links says so.
// - A damaged record restores the entry with default permissions, and says
//   so in the log.
#pragma once

#include <cstdint>

#include "common/unix_record.h"

namespace restore {

struct file_restore;

enum class record_state { absent, valid, damaged };

// Looks for the record in the EA part of an expanded header record's
// payload (the part must lie wholly in it; otherwise it counts as absent).
record_state read_entry_record(const std::uint8_t* payload, std::uint32_t payload_length, std::uint8_t type,
                               unix_record::record* out);

// Takes the entry's record into restore (before its target is looked at).
void take_entry_record(file_restore& restore, const std::uint8_t* payload, std::uint32_t payload_length,
                       std::uint8_t type);
// A link entry: looks at what stands at the target and decides; false when
// the entry is dropped (its result reported).
bool begin_link(file_restore& restore, bool safe);
// Keeps the link's target text as its data come; 1 drops the rest.
int take_link_data(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count);
// Makes (or compares) the link at the end of its entry.
void finish_link(file_restore& restore);
// A target just opened: verify compares the existing file's mode and
// owner; a directory goes to record_to_directory.
void record_to_open_file(file_restore& restore);
// The finished new file, before it takes the target's name: its owner and
// mode. False when there are none to give (no record, a FAT drive): the
// caller then gives it the permissions of an ordinary create.
bool record_to_finished_file(file_restore& restore);
// A directory entry: verify compares now, restore keeps it for the end.
void record_to_directory(file_restore& restore);
// The end of a set: the directories kept take their modes.
void finish_directories(file_restore& restore);

}  // namespace restore
