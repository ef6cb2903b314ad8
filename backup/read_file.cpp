/*
 * Turns files, directories and symbolic links into a stream of records. An element comes from the
 * port, is filled as walk.current_element, and leaves through the port, either sent on or given
 * back. An entry starts with start_element and write_entry_head; its attributes and data follow,
 * while advance_element counts the bytes and passes full elements on. The running CRCs in walk
 * travel in the header of the next entry, so entries must be made one after another and
 * end_of_input must come last.
 */
#include <cstdio>
#include <cstring>

#include "backup/options.h"
#include "backup/queue.h"
#include "backup/read_failures.h"
#include "backup/run_results.h"
#include "backup/walk_side.h"
#include "common/archive_name.h"
#include "common/crc.h"
#include "common/format.h"
#include "os2/same_file.h"
#include "screen/screen.h"

namespace backup {

namespace {

queue_table& queues_of(void* context) { return *static_cast<queue_table*>(context); }
std::uint8_t* take_from_queue(void* context) { return queue_get(queues_of(context), QUEUE_BUFFER); }
void send_to_queue(void* context, std::uint8_t* element) {
    queue_put(queues_of(context), QUEUE_COMPRESS, element);
}
void give_back_to_queue(void* context, std::uint8_t* element) {
    queue_put(queues_of(context), QUEUE_BUFFER, element);
}

int payload_length(const std::uint8_t* element) { return record::payload_length(element); }

// Takes a free element and prepares its record header.
void start_element(walk_state& walk, bool entry_start, std::uint8_t type) {
    // Elements are used again after they are given back, so the header fields are all set anew.
    // The length starts at 0 because later steps append at the current payload length.
    walk.current_element = walk.port.take_free(walk.port.context);
    record::set_crc(walk.current_element, 0);
    record::set_length(walk.current_element, 0, entry_start);
    record::set_marker(walk.current_element, RECORD_MARKER);
    record::set_type(walk.current_element, type);
}

// Entry header and name after the record header; the running CRCs move into
// the header and start again.
void write_entry_head(walk_state& walk, const char* path, std::uint32_t size, FDATE date,
                      FTIME time) {
    std::uint8_t* head = record::payload(walk.current_element);
    // The terminating zero is counted and copied too: "C:\A" takes 5 bytes.
    const auto name_length = static_cast<std::uint16_t>(std::strlen(path) + 1);
    entry::set_size(head, size);
    entry::set_date(head, date);
    entry::set_time(head, time);
    // These CRCs belong to the entry before this one. An entry's own CRC is known only after its
    // data have gone out, too late for its own header. Both must be stored before they are zeroed
    // below.
    entry::set_prev_data_crc(head, walk.data_crc);
    entry::set_name_length(head, name_length);
    entry::set_prev_ea_crc(head, walk.ea_crc);
    entry::set_marker(head, ENTRY_MARKER);
    std::memcpy(head + ENTRY_HEADER_SIZE, path, name_length);
    walk.data_crc = 0;
    walk.ea_crc = 0;
    // The length is set, not added to, so the element must come straight from start_element.
    // Header and name are not counted in bytes_input.
    record::set_payload_length(walk.current_element,
                               static_cast<std::uint16_t>(ENTRY_HEADER_SIZE + name_length));
}

// Called once the entry head is written, so a file whose data later fail to read still counts.
void count_entry(walk_state& walk) {
    ++walk.results->files_backed_up;
    show_files(clamp_u32(walk.results->files_backed_up));
}

void close_open_file(walk_state& walk) {
    // Handle 0 means no open file, which makes a second call harmless.
    if (walk.open_file != 0) DosClose(walk.open_file);
    walk.open_file = 0;
}

APIRET open_for_reading(const char* path, ULONG sharing, HFILE* handle) {
    ULONG action = 0;
    // A missing file fails the open instead of being created, and device errors come back as
    // return codes rather than going to the system's error handler.
    return DosOpen(path, handle, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | sharing | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_FAIL_ON_ERROR,
                   nullptr);
}

// Opens the file as the /U setting allows; false (reported) when it cannot.
bool open_file_to_read(walk_state& walk, const char* path) {
    HFILE handle = 0;
    // Denying writers keeps the file from changing while it is read; the open fails if another
    // process already has it open for writing.
    walk.last_rc = open_for_reading(path, OPEN_SHARE_DENYWRITE, &handle);
    if (walk.last_rc != NO_ERROR) {
        if (!walk.options->include_in_use) {
            raise_exit_code(*walk.results, 2);
            report_file_error(walk, path, "File in use", false);
            return false;
        }
        // The second try lets others go on writing. If it succeeds, the note stays on the screen
        // but the exit code is not raised.
        set_read_note("File in use");
        walk.last_rc = open_for_reading(path, OPEN_SHARE_DENYNONE, &handle);
        if (walk.last_rc != NO_ERROR) {
            raise_exit_code(*walk.results, 2);
            report_file_error(walk, path, "Cannot open", false);
            return false;
        }
    }
    walk.open_file = handle;
    return true;
}

// The backup never reads the archive files it writes: a file named as
// they are (base, a dot, three digits) is looked at more closely, and
// passed over when it is that name on the drive the set goes to.
bool is_this_runs_archive(const walk_state& walk, const char* path) {
    const char* name = std::strrchr(path, '\\');
    // The name starts after the last backslash, or after the drive in a path such as "C:SET.001",
    // or else at the start of the path.
    name = name != nullptr ? name + 1 : (path[0] != 0 && path[1] == ':' ? path + 2 : path);
    if (!is_archive_file_name(name, walk.options->archive_base)) return false;
    // For drive letter E and "C:\WORK\SET.001" this builds "E:SET.001", which is then compared
    // with the path as a file, not as text.
    char archive[4 + ARCHIVE_NAME_SIZE] = {walk.options->drive_letter, ':', 0};
    std::snprintf(archive + 2, sizeof archive - 2, "%s", name);
    return DosSameFile(path, archive) == NO_ERROR;
}

// Reads the file's data into elements, filling each exactly. Files of 4 GiB
// and more are read to their end with the 64-bit size.
void read_file_data(walk_state& walk, const char* path, std::int64_t size) {
    // The first element already holds the entry head and perhaps attributes, so the first read is
    // shorter; later ones start with an empty element.
    int room = MAX_PAYLOAD - payload_length(walk.current_element);
    std::int64_t remaining = size;
    while (remaining > 0) {
        const int n = remaining < room ? static_cast<int>(remaining) : room;
        std::uint8_t* at = record::payload(walk.current_element) + payload_length(walk.current_element);
        ULONG got = 0;
        walk.last_rc = DosRead(walk.open_file, at, static_cast<ULONG>(n), &got);
        // Fewer bytes than asked for count as an error even when the return code is NO_ERROR, as
        // when the file shrank after its size was taken.
        if (walk.last_rc != NO_ERROR || got < static_cast<ULONG>(n)) {
            // What was complete before the failed read is sent; the bytes of the failed read enter
            // neither the length nor the CRC. The entry therefore ends short of the size in its
            // header.
            advance_element(walk, 0);
            close_open_file(walk);
            raise_exit_code(*walk.results, 2);
            note_read_failure(*walk.notes, path);
            report_file_error(walk, path, "Read error", false);
            return;
        }
        remaining -= n;
        walk.data_crc = crc_add(walk.data_crc, at, n);
        advance_element(walk, n);
        room = MAX_PAYLOAD;
    }
    // If the data ended exactly at a full element, that one has been sent and a new empty one
    // started, which this call gives back.
    advance_element(walk, 0);
    close_open_file(walk);
}

// Copies bytes held in memory into the entry's data, as read_file_data
// does for a file.
void copy_data(walk_state& walk, const std::uint8_t* bytes, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t room = static_cast<std::uint32_t>(MAX_PAYLOAD - payload_length(walk.current_element));
        const std::uint32_t n = count < room ? count : room;
        std::memcpy(record::payload(walk.current_element) + payload_length(walk.current_element), bytes, n);
        walk.data_crc = crc_add(walk.data_crc, bytes, static_cast<std::int32_t>(n));
        advance_element(walk, static_cast<int>(n));
        bytes += n;
        count -= n;
    }
    advance_element(walk, 0);
}

// A symbolic link: a file entry whose data are the target text and whose
// Linux record says "link". It is never opened, so never followed; its
// time is the link's own. Its archive attribute is never cleared (that
// would be set through the link).
void back_up_link(walk_state& walk, const char* path) {
    add_read_line(path);
    char target[4096];
    ULONG length = 0;
    walk.last_rc = UnixReadLink(path, target, sizeof target, &length);
    // No element has been taken yet, so there is nothing to give back.
    if (walk.last_rc != NO_ERROR) {
        raise_exit_code(*walk.results, 2);
        report_file_error(walk, path, "Cannot open", false);
        return;
    }
    if (walk.options->mark_archived) note_archive_bit_clear(*walk.notes, path);
    start_element(walk, true, REC_STORED);
    write_entry_head(walk, path, length, walk.found_date, walk.found_time);
    count_entry(walk);
    append_ea_part(walk, path, 4, &walk.found_data);
    // The length bounds the copy, so the target text needs no terminating zero.
    copy_data(walk, reinterpret_cast<const std::uint8_t*>(target), length);
}

}  // namespace

element_port queue_element_port(queue_table& queues) {
    return {
        .context = &queues,
        .take_free = take_from_queue,
        .send = send_to_queue,
        .give_back = give_back_to_queue,
    };
}

// Only addresses are kept of the options, results and notes, so they must outlive the walk.
void walk_init(walk_state& walk, const backup_options& options, run_results& results,
               file_notes& notes, element_port port) {
    walk.options = &options;
    walk.results = &results;
    walk.notes = &notes;
    walk.port = port;
}

// A positive count adds bytes already placed in the payload; 0 ends the entry. The result is true
// when an element was sent. With 10 bytes of room, a count of 10 sends the element and starts a
// continuation, while 9 leaves it current.
bool advance_element(walk_state& walk, int count) {
    std::uint8_t* element = walk.current_element;
    if (count > 0) {
        walk.results->bytes_input += static_cast<std::uint64_t>(count);
        show_bytes_in(clamp_u32(walk.results->bytes_input));
        const int length = payload_length(element) + count;
        record::set_payload_length(element, static_cast<std::uint16_t>(length));
        if (length < MAX_PAYLOAD) return false;
        walk.port.send(walk.port.context, element);
        start_element(walk, false, REC_STORED);
        return true;
    }
    // After a count of 0 there is no current element, so the next entry must begin with
    // start_element.
    if (payload_length(element) == 0) {
        walk.port.give_back(walk.port.context, element);
        walk.current_element = nullptr;
        return false;
    }
    walk.port.send(walk.port.context, element);
    walk.current_element = nullptr;
    return true;
}

void report_file_error(walk_state& walk, const char* path, const char* text, bool abandon) {
    set_read_note(text);
    char line[SEARCH_PATH_SIZE + 64];
    std::snprintf(line, sizeof line, "%s %s", path, text);
    log_line(walk.last_rc, line);
    // Abandoning needs both an open file and a current element; with no file open the element is
    // left alone.
    if (abandon && walk.open_file != 0) {
        close_open_file(walk);
        walk.port.give_back(walk.port.context, walk.current_element);
        walk.current_element = nullptr;
    }
}

void back_up_file(walk_state& walk, const char* path) {
    if (walk.found_has_data && walk.found_data.type == UNIX_LINK) {
        back_up_link(walk, path);
        return;
    }
    add_read_line(path);
    if (is_this_runs_archive(walk, path)) {
        set_read_note("File is the archive");
        char line[SEARCH_PATH_SIZE + 64];
        std::snprintf(line, sizeof line, "%s File is the archive; not backed up", path);
        log_line(0, line);
        return;
    }
    if (!open_file_to_read(walk, path)) return;

    FILESTATUS4 info{};
    walk.last_rc = DosQueryFileInfo(walk.open_file, FIL_QUERYEASIZE, &info, sizeof info);
    if (walk.last_rc != NO_ERROR) fatal_error(walk.last_rc, "DosQueryFileInfo error");
    std::int64_t size = info.cbFile;
    if (info.cbFile == 0xFFFFFFFFu) {
        // The 32-bit size saturates: take the true size for reading.
        FILESTATUS3L large{};
        walk.last_rc = DosQueryFileInfo(walk.open_file, FIL_STANDARDL, &large, sizeof large);
        if (walk.last_rc != NO_ERROR) fatal_error(walk.last_rc, "DosQueryFileInfo error");
        size = large.cbFile;
    }

    // The archive-bit thread need not look at a file whose bit is clear.
    if ((info.attrFile & FILE_ARCHIVED) == 0 && size != 0 && walk.options->mark_archived)
        note_archive_bit_clear(*walk.notes, path);
    // The element is taken before the test for an empty file because the abandoning report below
    // gives it back.
    start_element(walk, true, REC_STORED);
    if (size == 0 && (walk.path_flags & PATH_EMPTY) == 0) {
        walk.last_rc = 0;
        report_file_error(walk, path, "Empty file", true);
        return;
    }
    // entry_size saturates at 0xFFFFFFFF for files of 4 GiB and more.
    write_entry_head(walk, path, info.cbFile, info.fdateLastWrite, info.ftimeLastWrite);
    count_entry(walk);
    append_ea_part(walk, path, info.cbList, walk.found_has_data ? &walk.found_data : nullptr);
    if (size == 0) {
        // The type can be changed here because the current element has not been sent yet.
        record::set_type(walk.current_element, REC_EMPTY_FILE);
        advance_element(walk, 0);
        close_open_file(walk);
        return;
    }
    read_file_data(walk, path, size);
}

void back_up_directory(walk_state& walk, const char* path, const UNIXINFO* data) {
    add_read_line(path);
    // With no file open, an abandoning error report cannot give back the directory's element.
    walk.open_file = 0;
    FILESTATUS4 info{};
    const bool known = DosQueryPathInfo(path, FIL_QUERYEASIZE, &info, sizeof info) == NO_ERROR;
    UNIXINFO asked{};
    // Anything that is not itself a directory, such as a link to one, is recorded without this
    // data.
    if (known && data == nullptr && UnixQueryPathInfo(path, &asked) == NO_ERROR && asked.type == UNIX_DIRECTORY)
        data = &asked;
    // A directory that cannot be queried is still recorded, with zero date and time and no
    // attribute part.
    start_element(walk, true, known ? REC_DIR_EA : REC_DIR);
    write_entry_head(walk, path, 0, known ? info.fdateLastWrite : 0, known ? info.ftimeLastWrite : 0);
    count_entry(walk);
    if (known) append_ea_part(walk, path, info.cbList, data);
    advance_element(walk, 0);
}

void end_of_input(walk_state& walk) {
    start_element(walk, true, REC_END);
    // No entry header follows the last entry, so its data CRC goes into this record's CRC field
    // and its attribute CRC into the two payload bytes.
    record::set_crc(walk.current_element, walk.data_crc);
    put_u16(record::payload(walk.current_element), walk.ea_crc);
    record::set_payload_length(walk.current_element, 2);
    walk.port.send(walk.port.context, walk.current_element);
    walk.current_element = nullptr;
}

}  // namespace backup
