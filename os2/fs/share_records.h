// OS/2 sharing modes between the suite's processes: every open takes
// shared open-file-description locks on bytes that say what it does ("has
// read access", "has write access", "denies read", "denies write") and then
// looks for another open holding a byte that conflicts with it. Shared
// locks never block one another, so two opens that race can both fail,
// never both succeed. An open denying both, which conflicts with any other,
// holds all four bytes with one exclusive lock instead (when it writes
// through a descriptor open for writing): every other open's take then
// fails, and it cannot be taken while any record is held. The records vanish with the open's
// descriptor.
#pragma once

#include <sys/types.h>

namespace os2fs {

// The records of a host file lie here, far beyond any real file offset;
// other objects (files on a FAT image) take their own places above it.
constexpr off_t SHARE_BASE = 0x4000000000000000LL;
// Bytes one object's records take.
constexpr off_t SHARE_RECORD_BYTES = 4;

// Takes the records of an open on fd at base; false when another open holds
// a conflicting record (a sharing violation).
bool take_share_records(int fd, off_t base, bool reads, bool writes, bool deny_read, bool deny_write);
// Whether an open other than fd's holds the object at base for reading or
// writing.
bool share_records_held(int fd, off_t base);

}  // namespace os2fs
