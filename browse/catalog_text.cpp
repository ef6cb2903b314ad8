/*
 * Reads the whole catalog into memory, decodes it line by line and writes the selected entries to
 * standard output. The first argument decides whether this form runs at all; the later ones are
 * the patterns. Lines must be taken in file order, because a set line prints nothing itself but
 * lends its stamp to the entries after it. The browser's record table and its limit play no part
 * here.
 */
#include "browse/catalog_text.h"

#include <cstdio>
#include <string>

#include "browse/browse.h"
#include "common/catalog_line.h"
#include "common/entry_text.h"
#include "common/patterns.h"
#include "os2/codepage.h"
#include "os2/os2.h"

namespace browse {

namespace {

// The whole file; false (with rc) when it cannot be opened or read.
bool read_catalog(std::string& bytes, APIRET& rc, const char*& failure) {
    HFILE file = 0;
    ULONG action = 0;
    // Set ahead of each step, so that on a false return the caller's message names the step that
    // failed.
    failure = "opening";
    rc = DosOpen(CATALOG_NAME, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
    if (rc != NO_ERROR) return false;
    failure = "reading";
    char buffer[65536];
    for (;;) {
        ULONG got = 0;
        rc = DosRead(file, buffer, sizeof buffer, &got);
        // No error with zero bytes is the end of the file; rc then still holds NO_ERROR and makes
        // the result true.
        if (rc != NO_ERROR || got == 0) break;
        bytes.append(buffer, got);
    }
    DosClose(file);
    return rc == NO_ERROR;
}

void write_out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

bool wants_catalog_text(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr) return false;
    const std::string first = argv[1];
    return first == "/T" || first == "/t" || first == "-T" || first == "-t";
}

int print_catalog_text(int argc, char** argv, int first) {
    path_list selection;
    for (int i = first; i < argc; ++i) add_path(selection, argv[i], 0);
    // Without patterns a single "*" stands in, so the loop below needs no case for an empty
    // selection.
    if (first >= argc) add_path(selection, "*", 0);

    std::string bytes;
    APIRET rc = NO_ERROR;
    const char* failure = "";
    if (!read_catalog(bytes, rc, failure)) {
        std::printf("Error %d %s %s\n", static_cast<int>(rc), failure, CATALOG_NAME);
        return 1;
    }
    // Each entry names its set by the stamp of the set line before it.
    std::string set_stamp = "0000-00-00 00:00:00";
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        catalog_line line;
        std::size_t length = 0;
        const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
        // On success length tells how far to step to the next line. On a line that does not decode
        // the loop ends, but the entries gathered so far are still written and the exit code stays
        // 0; the message goes to stderr, apart from the entries.
        if (decode_catalog_line(start, bytes.size() - at, &line, &length) != catalog_decode::complete) {
            // A last line cut short is said, as the browser says it.
            std::fprintf(stderr, "Damaged lines of %s not shown: 1\n", CATALOG_NAME);
            break;
        }
        at += length;
        if (is_set_line(line)) {
            // Holds until the next set line; entries ahead of the first one carry the all-zero
            // stamp.
            set_stamp = entry_date_text(line.date, line.time);
            continue;
        }
        if (!match_list(selection, std::string(line.name).c_str())) continue;
        out += set_stamp + " " + cp437_to_utf8(entry_text_line(line)) + "\n";
        // Output is gathered and written in blocks of about 64 KB, which bounds the text held; the
        // write after the loop brings out the rest.
        if (out.size() >= 65536) {
            write_out(out);
            out.clear();
        }
    }
    write_out(out);
    std::fflush(stdout);
    return 0;
}

}  // namespace browse
