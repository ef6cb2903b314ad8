// Finding the archive files of a set on a drive that has a file system:
// the files named base, dot and three digits ("ZARNPACK.001"), in the order
// the drive lists them. The backup program walks all of them (to delete or
// identify them); the readers take the first.
#pragma once

#include <cstdint>

#include "os2/os2.h"

namespace medium {

struct archive_search {
    char pattern[16] = "";          // "A:ZARNPACK.*"
    char base[9] = "ZARNPACK";
    ULONG attributes = FILE_NORMAL;  // which files the drive lists
    // Trace numbers of the first look, each further look and each name
    // tested (0: none).
    unsigned first_trace = 0, next_trace = 0, name_trace = 0;
    void (*trace_point)(unsigned number) = nullptr;

    HDIR dir = 0;  // 0: no search open
    // The archive file found last.
    char name[CCHMAXPATHCOMP + 1] = "";
    FDATE date = 0;
    FTIME time = 0;
    ULONG size = 0;
};

// Sets the pattern and base for drive `letter` and an eight-character base.
void init_archive_search(archive_search& search, char letter, const char* base);

// The next archive file (the first when no search is open); false, with the
// search ended, when there is none.
bool find_archive_file(archive_search& search);

void end_archive_search(archive_search& search);

// The three digits of the name found.
inline const char* found_digits(const archive_search& search) { return search.name + 9; }

}  // namespace medium
