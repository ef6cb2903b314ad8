#include "backup/archive_bit_thread.h"

#include "backup/pipeline.h"
#include "backup/queue.h"
#include "backup/read_failures.h"
#include "common/format.h"
#include "screen/screen.h"

namespace backup {

void clear_archive_bit(const char* path) {
    FILESTATUS3 info{};
    if (DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info) != NO_ERROR) return;
    if ((info.attrFile & FILE_ARCHIVED) == 0) return;  // clear already: nothing to set
    info.attrFile &= ~FILE_ARCHIVED;
    DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0);
}

bool archive_bit_step(archive_bit_state& state, file_notes& notes, const std::uint8_t* element) {
    // The walk side has finished the pending entry by now (it is reading a
    // later one), so what it learnt of the file has been noted. A file it
    // failed to read keeps its attribute: the next incremental backup must
    // take it again. One whose attribute was clear when it was opened needs
    // nothing (were it set since, the file changed after: it stays set).
    const unsigned noted = state.pending_name.empty() ? 0 : take_file_notes(notes, state.pending_name);
    if (state.pending && noted == 0) clear_archive_bit(state.pending_name.c_str());
    add_write_line(state.pending_name.c_str());
    const std::uint8_t type = record::type(element);
    if (type == REC_END) return false;

    state.pending_name = entry::name(record::payload(element));
    // Directories and empty files keep their attribute.
    state.pending = type != REC_DIR && type != REC_EMPTY_FILE && type != REC_DIR_EA &&
                    state.mark_archived && !state.pending_name.empty();
    return true;
}

void archive_bit_thread(pipeline& p) {
    for (;;) {
        std::uint8_t* element = queue_get(p.queues, QUEUE_COMPLETE);
        if (!archive_bit_step(p.archive_bit, p.notes, element)) break;
        queue_put(p.queues, QUEUE_BUFFER, element);
    }
    post_pipeline_done(p);
}

}  // namespace backup
