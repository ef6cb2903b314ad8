// The Linux record of an entry (common/unix_record.h) on the restore side:
// read from the header record before the target is touched, then given to
// the restored file, directory or link, or compared in verify mode.
//
// - Modes are set as stored (masked by the umask when the program does not
//   run as root), owner and group only when it runs as root, the names
//   taking precedence over the numbers where the host knows them.
// - A file is never open to anyone its stored mode does not allow: while
//   it takes its data it is reachable by its owner alone.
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
// A file just opened: restore narrows it to its owner until it is whole;
// verify compares the existing file's mode and owner.
void record_to_open_file(file_restore& restore, bool created);
// A file about to be closed: its final owner and mode.
void record_to_closed_file(file_restore& restore);
// A directory entry: verify compares now, restore keeps it for the end.
void record_to_directory(file_restore& restore);
// The end of a set: the directories kept take their modes.
void finish_directories(file_restore& restore);

}  // namespace restore
