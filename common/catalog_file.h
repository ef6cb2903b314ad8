// Appending lines to the catalog file ZARNSAV.DIR in the current directory.
// The backup program's write thread and the lister each keep their own
// catalog_file and their own disk-offset counter (put into each line).
//
// A catalog that cannot be opened or written is never an error of the run:
// the first failed or short write closes it, and nothing more is written in
// this run (the file may end with a partial line).
#pragma once

#include <cstdint>

#include "common/catalog_line.h"
#include "os2/os2.h"

struct catalog_file {
    HFILE handle = 0;
    bool open = false;
};

// Opens ZARNSAV.DIR for writing, creating it when missing, at its end.
// exclusive = false (backup program): others may read but not write;
// exclusive = true (lister): others may neither read nor write.
// Returns whether the catalog is open; a failure is silent.
bool catalog_open(catalog_file& catalog, bool exclusive);

// Appends one line. Does nothing and returns false when the catalog is not
// open; on a failed or short write closes it and returns false.
bool catalog_write_line(catalog_file& catalog, const catalog_line& line);

void catalog_close(catalog_file& catalog);
