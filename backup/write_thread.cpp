#include "backup/write_thread.h"

#include <cstring>
#include <string_view>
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

namespace {

struct writer {
    disk_state disk;
    block_state blocks;
    catalog_file catalog;
};

disk_port disk_port_of(writer& w);

}  // namespace

bool write_and_verify_block(disk_state& disk, block_state& blocks) {
    const ULONG length = static_cast<ULONG>(blocks.data_length + BLOCK_HEADER_SIZE);
    trace_point(501);
    ULONG written = 0;
    APIRET rc = DosWrite(disk.archive_file, blocks.block_buffer.data(), length, &written);
    if (rc != NO_ERROR || written != length) {
        set_disk_note("Disk write error");
        return false;
    }
    if (!disk.verify) return true;

    trace_point(510);
    LONGLONG position = -1;
    rc = DosSetFilePtrL(disk.archive_file, blocks.disk_bytes, FILE_BEGIN, &position);
    trace_point(512);
    ULONG read = 0;
    bool same = rc == NO_ERROR && position == static_cast<LONGLONG>(blocks.disk_bytes);
    if (same) {
        rc = DosRead(disk.archive_file, disk.verify_buffer.data(), length, &read);
        same = rc == NO_ERROR && read == length &&
               std::memcmp(disk.verify_buffer.data(), blocks.block_buffer.data(), length) == 0;
    }
    if (!same) set_disk_note("Disk verify error");
    return same;
}

namespace {

// ---- the file-mode disk port

std::int32_t port_next_disk(void* context, block_state& blocks, const char* suffix) {
    return next_disk(static_cast<writer*>(context)->disk, blocks, suffix);
}

std::uint32_t port_write_block(void* context, block_state& blocks) {
    auto* w = static_cast<writer*>(context);
    disk_port port = disk_port_of(*w);
    if (w->disk.raw_mode) return raw_write_block(w->disk, blocks, port);
    return file_write_block(w->disk, blocks, port, write_and_verify_block);
}

void port_finish(void* context, block_state& blocks) {
    auto* w = static_cast<writer*>(context);
    if (w->disk.raw_mode) {
        raw_close_disk(w->disk, blocks);  // the volume header gets the final byte count
        return;
    }
    truncate_archive_file(w->disk, blocks.disk_bytes);
    close_archive_file(w->disk);
}

void port_catalog_line(void* context, block_state& blocks, const std::uint8_t* record) {
    auto* w = static_cast<writer*>(context);
    catalog_entry entry;
    if (!w->catalog.open || !read_catalog_entry(record, entry)) return;
    catalog_write_line(w->catalog, entry_catalog_line(entry, disk_text(w->disk), blocks.disk_bytes));
}

int port_disk_number(void* context) { return static_cast<writer*>(context)->disk.disk_number; }

disk_port disk_port_of(writer& w) {
    disk_port port;
    port.context = &w;
    port.next_disk = port_next_disk;
    port.write_block = port_write_block;
    port.finish = port_finish;
    port.catalog_line = port_catalog_line;
    port.disk_number = port_disk_number;
    return port;
}

}  // namespace

std::uint32_t file_write_block(disk_state& disk, block_state& blocks, disk_port& port,
                               block_writer write_once) {
    std::uint32_t written = 0;
    for (;;) {
        if (write_once(disk, blocks)) {
            written = static_cast<std::uint32_t>(blocks.data_length + BLOCK_HEADER_SIZE);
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
            // A raw disk's volume header, written when it is closed, counts
            // only the blocks before this one.
            if (!disk.raw_mode) truncate_archive_file(disk, blocks.disk_bytes);
        }
        if (disk.raw_mode) trace_point(248);
        change_disk(blocks, port, suffix);
        // A short block was cut to the rest of the failed disk; every reader
        // reads a disk's blocks by its block size, so on the new disk it is
        // filled up from the stream that follows instead of being written as
        // it is. Only the set's last block may stay short.
        if (block_grows_on_new_disk(blocks)) break;
    }
    if (!disk.raw_mode) trace_point(540);
    return written;
}

void write_thread(ULONG) {
    const backup_options& options = pipeline_options();
    static writer w;  // lives to the end of the process, like the elements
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
                           make_set_line(w.disk.stamp_date, w.disk.stamp_time, w.blocks.disk_bytes));

    for (;;) {
        trace_point(1274);
        std::uint8_t* record = queue_get(QUEUE_FLOPPY);
        trace_point(1276);
        const bool finished = assembler_add(w.blocks, port, record);
        process_results().bytes_output.store(w.blocks.bytes_output);
        if (finished) {
            queue_put(QUEUE_COMPLETE, record);
            trace_point(1335);
            catalog_close(w.catalog);
            return;
        }
        trace_point(1360);
        queue_put(record::entry_start(record) ? QUEUE_COMPLETE : QUEUE_BUFFER, record);
        trace_point(1365);
    }
}
