// Appending lines to the catalog file ZARNSAV.DIR in the current directory.
// The backup program's write thread and the lister each keep their own
// catalog_file and their own disk-offset counter (put into each line).
//
// No line is lost silently:
// - While another run holds the catalog (a sharing violation), the lines
//   are kept in memory; the file is tried again before a line at most once a
//   second, and catalog_finish waits for it. Once it opens, the kept lines
//   go out in one piece, so the runs' lines never interleave.
// - A catalog that cannot be opened for another reason (read-only, no room
//   for it) or written (a full disk) loses the run's lines; the first
//   failure is kept (catalog_lost, catalog_loss_text) for the caller to
//   report. A failed or short write closes it, and nothing more is written
//   in this run (the file may end with a partial line).
// - A catalog whose last line was cut (it does not end with CR LF) gets that
//   line ended before anything is appended, so the new lines start on a line
//   of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/catalog_line.h"
#include "os2/os2.h"

struct catalog_file {
    HFILE handle = 0;
    bool open = false;
    bool exclusive = false;
    bool waiting = false;             // another run holds the file: lines are kept
    std::vector<std::uint8_t> kept;   // the lines kept while waiting, in order
    std::chrono::steady_clock::time_point next_try{};
    APIRET error = NO_ERROR;          // the failure that lost lines; NO_ERROR while none
    bool error_at_open = false;       // the failure was the open's
};

// Opens ZARNSAV.DIR for writing, creating it when missing, at its end.
// exclusive = false (backup program): others may read but not write;
// exclusive = true (lister): others may neither read nor write.
// Returns whether the catalog takes lines: open, or held by another run and
// kept for later.
bool catalog_open(catalog_file& catalog, bool exclusive);

// Whether lines written now reach the file now or later.
bool catalog_takes_lines(const catalog_file& catalog);

// Appends one line (or keeps it while another run holds the file). Returns
// false when the line is lost: the catalog is not open, or this or an
// earlier write failed.
bool catalog_write_line(catalog_file& catalog, const catalog_line& line);

// Ends the catalog's run: while another run holds the file, calls
// waiting_note once and tries again every quarter second; writes the kept
// lines; closes. Returns false when lines were lost.
bool catalog_finish(catalog_file& catalog, void (*waiting_note)(void* context), void* context);

// Closes the file. Kept lines that never reached it count as lost.
void catalog_close(catalog_file& catalog);

bool catalog_lost(const catalog_file& catalog);
// "Error opening catalog file ZARNSAV.DIR" or "Error writing catalog file
// ZARNSAV.DIR"; the return code is catalog.error.
const char* catalog_loss_text(const catalog_file& catalog);

// The bytes that end a catalog's cut last line of cut_length bytes (counted
// from the line's start): LF after a lone CR, CR LF after a cut name, and
// below the 16 fixed bytes 0xFF up to them and CR LF (a line readers see
// as no catalog line: an entry without a name, or a set line whose size is
// not 0). Returns their count (at most 18); 0 for cut_length 0.
std::size_t cut_line_ending(std::size_t cut_length, bool ends_with_cr, std::uint8_t* out);
