/*
 * Finds the archive files of one base name, one per call, keeping the directory search open in
 * between. A dir of 0 means no search is open, and the next find then starts from the beginning. A
 * caller that stops early must end the search itself to free the handle.
 */
#include "medium/archive_search.h"

#include <cstdio>
#include <cstring>

#include "common/archive_name.h"

namespace medium {

namespace {

void trace(const archive_search& search, unsigned number) {
    if (number != 0 && search.trace_point != nullptr) search.trace_point(number);
}

}  // namespace

void init_archive_search(archive_search& search, char letter, const char* base) {
    std::snprintf(search.pattern, sizeof search.pattern, "%c:%.8s.*", letter, base);
    std::snprintf(search.base, sizeof search.base, "%.8s", base);
}

bool find_archive_file(archive_search& search) {
    FILEFINDBUF3 found{};
    ULONG count = 1;
    APIRET rc;
    if (search.dir == 0) {
        trace(search, search.first_trace);
        // HDIR_CREATE asks the system for a handle of its own; on failure dir returns to 0 so
        // nothing tries to close it.
        search.dir = HDIR_CREATE;
        rc = DosFindFirst(search.pattern, &search.dir, search.attributes, &found, sizeof found, &count,
                          FIL_STANDARD);
        if (rc != NO_ERROR) {
            search.dir = 0;
            return false;
        }
    } else {
        trace(search, search.next_trace);
        rc = DosFindNext(search.dir, &found, sizeof found, &count);
    }
    while (rc == NO_ERROR && count > 0) {
        trace(search, search.name_trace);
        // The wildcard accepts any extension, so directories and other names are sifted out here.
        if ((found.attrFile & FILE_DIRECTORY) == 0 && is_archive_file_name(found.achName, search.base)) {
            std::memcpy(search.name, found.achName, found.cchName);
            search.name[found.cchName] = '\0';
            search.date = found.fdateLastWrite;
            search.time = found.ftimeLastWrite;
            search.size = found.cbFile;
            return true;
        }
        // The call overwrites count with the number found, so it is set again to ask for one
        // entry.
        count = 1;
        trace(search, search.next_trace);
        rc = DosFindNext(search.dir, &found, sizeof found, &count);
    }
    // After this a further call would begin again at the first match, so callers stop at false.
    end_archive_search(search);
    return false;
}

void end_archive_search(archive_search& search) {
    if (search.dir != 0) DosFindClose(search.dir);
    search.dir = 0;
}

}  // namespace medium
