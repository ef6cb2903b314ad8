#include "backup/write_thread.h"

#include <cstring>
#include <vector>

#include "backup/append.h"
#include "backup/block_assembly.h"
#include "backup/disk.h"
#include "backup/options.h"
#include "backup/pipeline.h"
#include "backup/queue.h"
#include "backup/run_results.h"
#include "backup/text_field.h"
#include "common/catalog_entry.h"
#include "common/catalog_file.h"
#include "common/format.h"
#include "screen/screen.h"

namespace backup {

namespace {

disk_port disk_port_of(write_side& w);

// ---- the disk port

std::int32_t port_next_disk(void* context, block_state& blocks, const char* suffix) {
    return next_disk(static_cast<write_side*>(context)->disk, blocks, suffix);
}

std::uint32_t port_write_block(void* context, block_state& blocks) {
    auto* w = static_cast<write_side*>(context);
    disk_port port = disk_port_of(*w);
    return write_block(w->disk, blocks, port);
}

void port_finish(void* context, block_state& blocks) {
    auto* w = static_cast<write_side*>(context);
    // The archive file is cut to the stream; a raw disk's volume header gets
    // the final byte count.
    medium::truncate(w->disk.medium, blocks.disk_bytes);
    close_disk(w->disk, blocks.disk_bytes);
}

void port_catalog_line(void* context, block_state& blocks, const std::uint8_t* record) {
    auto* w = static_cast<write_side*>(context);
    catalog_entry entry;
    if (!catalog_takes_lines(w->catalog) || !read_catalog_entry(record, entry)) return;
    catalog_write_line(w->catalog, entry_catalog_line(entry, disk_text(w->disk), blocks.disk_bytes));
}

// Shown while the end of the run waits for another run's catalog.
void note_catalog_wait(void* waited) {
    *static_cast<bool*>(waited) = true;
    set_disk_note("Waiting for ZARNSAV.DIR, in use by another run");
}

// Writes what was kept for the catalog and closes it; lost lines are logged
// here and shown, with the exit code raised, by the main thread at the end.
void finish_catalog(catalog_file& catalog, run_results& results) {
    bool waited = false;
    const bool whole = catalog_finish(catalog, note_catalog_wait, &waited);
    if (waited) set_disk_note("");
    if (whole) return;
    log_line(catalog.error, catalog_loss_text(catalog));
    results.catalog_error.store(catalog.error);
    results.catalog_loss.store(catalog_loss_text(catalog));
}

int port_disk_number(void* context) { return static_cast<write_side*>(context)->disk.disk_number; }

disk_port disk_port_of(write_side& w) {
    return {
        .context = &w,
        .next_disk = port_next_disk,
        .write_block = port_write_block,
        .finish = port_finish,
        .catalog_line = port_catalog_line,
        .disk_number = port_disk_number,
    };
}

}  // namespace

std::uint32_t write_block(disk_state& disk, block_state& blocks, disk_port& port) {
    medium::medium& m = disk.medium;
    std::uint32_t written = 0;
    for (;;) {
        const auto length = static_cast<std::uint32_t>(blocks.data_length + BLOCK_HEADER_SIZE);
        if (medium::put_block(m, blocks.block_buffer.data(), length, blocks.disk_bytes) == NO_ERROR) {
            written = length;
            break;
        }
        const char* suffix;
        if (blocks.disk_bytes == 0) {
            // Nothing of the stream is on the disk before this block: the
            // next disk takes its number. (Counted by the bytes before the
            // block, not by the space used: with /A the block rewritten first
            // follows the earlier run's blocks, which the disk must keep.)
            --disk.disk_number;
            suffix = "(DISCARD THIS FLOPPY)";
        } else {
            log_line(0, "Disk verify error");
            suffix = "(KEEP THIS FLOPPY)";
            medium::truncate(m, blocks.disk_bytes);
        }
        medium::trace_disk_left(m);
        change_disk(blocks, port, suffix);
        // A short block was cut to the rest of the failed disk; zarnload and
        // zarnlist read a disk's blocks by its block size, so on the new disk
        // it is filled up from the stream that follows instead of being
        // written as it is. Only the set's last block may stay short.
        if (block_grows_on_new_disk(blocks)) break;
    }
    medium::trace_block_written(m);
    return written;
}

void write_thread(pipeline& p) {
    const backup_options& options = *p.options;
    write_side& w = p.writer;
    DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, PRTYD_MAXIMUM, 0);
    disk_init(w.disk, options);
    w.blocks.password = text_of(options.password);
    w.blocks.block_size = FILE_BLOCK_SIZE;
    disk_port port = disk_port_of(w);

    if (options.append)
        assembler_resume(w.blocks, find_last_disk(w.disk, w.blocks));
    else
        assembler_start(w.blocks, port);
    // With /A the set line carries the earlier set's stamp and the offset of
    // the block this run rewrites.
    if (options.make_catalog && catalog_open(w.catalog, false))
        catalog_write_line(w.catalog,
                           make_set_line(w.disk.stamp.date, w.disk.stamp.time, w.blocks.disk_bytes));

    for (;;) {
        trace_point(1274);
        std::uint8_t* record = queue_get(p.queues, QUEUE_FLOPPY);
        trace_point(1276);
        const bool finished = assembler_add(w.blocks, port, record);
        p.results.bytes_output.store(w.blocks.bytes_output);
        if (finished) {
            // The catalog is finished before the end record goes on, so the
            // main thread sees its outcome once the pipeline is done.
            finish_catalog(w.catalog, p.results);
            queue_put(p.queues, QUEUE_COMPLETE, record);
            trace_point(1335);
            return;
        }
        trace_point(1360);
        queue_put(p.queues, record::entry_start(record) ? QUEUE_COMPLETE : QUEUE_BUFFER, record);
        trace_point(1365);
    }
}

}  // namespace backup
