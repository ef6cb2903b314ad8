#include <cstdio>
#include <cstring>

#include "backup/options.h"
#include "backup/queue.h"
#include "backup/read_failures.h"
#include "backup/reader.h"
#include "backup/run_results.h"
#include "common/archive_name.h"
#include "common/crc.h"
#include "common/format.h"
#include "os2/same_file.h"
#include "screen/screen.h"

namespace backup {

namespace {

std::uint8_t* take_from_queue(void*) { return queue_get(QUEUE_BUFFER); }
void send_to_queue(void*, std::uint8_t* element) { queue_put(QUEUE_COMPRESS, element); }
void give_back_to_queue(void*, std::uint8_t* element) { queue_put(QUEUE_BUFFER, element); }

int payload_length(const std::uint8_t* element) { return record::payload_length(element); }

// Takes a free element and prepares its record header.
void start_element(reader_state& reader, bool entry_start, std::uint8_t type) {
    reader.current_element = reader.port.take_free(reader.port.context);
    record::set_crc(reader.current_element, 0);
    record::set_length(reader.current_element, 0, entry_start);
    record::set_marker(reader.current_element, RECORD_MARKER);
    record::set_type(reader.current_element, type);
}

// Entry header and name after the record header; the running CRCs move into
// the header and start again.
void write_entry_head(reader_state& reader, const char* path, std::uint32_t size, FDATE date,
                      FTIME time) {
    std::uint8_t* head = record::payload(reader.current_element);
    const auto name_length = static_cast<std::uint16_t>(std::strlen(path) + 1);
    entry::set_size(head, size);
    entry::set_date(head, date);
    entry::set_time(head, time);
    entry::set_prev_data_crc(head, reader.data_crc);
    entry::set_name_length(head, name_length);
    entry::set_prev_ea_crc(head, reader.ea_crc);
    entry::set_marker(head, ENTRY_MARKER);
    std::memcpy(head + ENTRY_HEADER_SIZE, path, name_length);
    reader.data_crc = 0;
    reader.ea_crc = 0;
    record::set_payload_length(reader.current_element,
                               static_cast<std::uint16_t>(ENTRY_HEADER_SIZE + name_length));
}

void count_entry(reader_state& reader) {
    ++reader.results->files_backed_up;
    show_files(clamp_u32(reader.results->files_backed_up));
}

void close_open_file(reader_state& reader) {
    if (reader.open_file != 0) DosClose(reader.open_file);
    reader.open_file = 0;
}

APIRET open_for_reading(const char* path, ULONG sharing, HFILE* handle) {
    ULONG action = 0;
    return DosOpen(path, handle, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | sharing | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_FAIL_ON_ERROR,
                   nullptr);
}

// Opens the file as the /U setting allows; false (reported) when it cannot.
bool open_file_to_read(reader_state& reader, const char* path) {
    HFILE handle = 0;
    reader.last_rc = open_for_reading(path, OPEN_SHARE_DENYWRITE, &handle);
    if (reader.last_rc != NO_ERROR) {
        if (!reader.options->include_in_use) {
            raise_exit_code(*reader.results, 2);
            report_file_error(reader, path, "File in use", false);
            return false;
        }
        set_read_note("File in use");
        reader.last_rc = open_for_reading(path, OPEN_SHARE_DENYNONE, &handle);
        if (reader.last_rc != NO_ERROR) {
            raise_exit_code(*reader.results, 2);
            report_file_error(reader, path, "Cannot open", false);
            return false;
        }
    }
    reader.open_file = handle;
    return true;
}

// The backup never reads the archive files it writes: a file named as
// they are (base, a dot, three digits) is looked at more closely, and
// passed over when it is that name on the drive the set goes to.
bool is_this_runs_archive(const reader_state& reader, const char* path) {
    const char* name = std::strrchr(path, '\\');
    name = name != nullptr ? name + 1 : (path[0] != 0 && path[1] == ':' ? path + 2 : path);
    if (!is_archive_file_name(name, reader.options->archive_base)) return false;
    char archive[4 + ARCHIVE_NAME_SIZE] = {reader.options->drive_letter, ':', 0};
    std::snprintf(archive + 2, sizeof archive - 2, "%s", name);
    return DosSameFile(path, archive) == NO_ERROR;
}

// Reads the file's data into elements, filling each exactly. Files of 4 GiB
// and more are read to their end with the 64-bit size.
void read_file_data(reader_state& reader, const char* path, std::int64_t size) {
    int room = MAX_PAYLOAD - payload_length(reader.current_element);
    std::int64_t remaining = size;
    while (remaining > 0) {
        const int n = remaining < room ? static_cast<int>(remaining) : room;
        std::uint8_t* at = record::payload(reader.current_element) + payload_length(reader.current_element);
        ULONG got = 0;
        reader.last_rc = DosRead(reader.open_file, at, static_cast<ULONG>(n), &got);
        if (reader.last_rc != NO_ERROR || got < static_cast<ULONG>(n)) {
            advance_element(reader, 0);
            close_open_file(reader);
            raise_exit_code(*reader.results, 2);
            note_read_failure(path);
            report_file_error(reader, path, "Read error", false);
            return;
        }
        remaining -= n;
        reader.data_crc = crc_add(reader.data_crc, at, n);
        advance_element(reader, n);
        room = MAX_PAYLOAD;
    }
    advance_element(reader, 0);
    close_open_file(reader);
}

// Copies bytes held in memory into the entry's data, as read_file_data
// does for a file.
void copy_data(reader_state& reader, const std::uint8_t* bytes, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t room = static_cast<std::uint32_t>(MAX_PAYLOAD - payload_length(reader.current_element));
        const std::uint32_t n = count < room ? count : room;
        std::memcpy(record::payload(reader.current_element) + payload_length(reader.current_element), bytes, n);
        reader.data_crc = crc_add(reader.data_crc, bytes, static_cast<std::int32_t>(n));
        advance_element(reader, static_cast<int>(n));
        bytes += n;
        count -= n;
    }
    advance_element(reader, 0);
}

// A symbolic link: a file entry whose data are the target text and whose
// Linux record says "link". It is never opened, so never followed; its
// time is the link's own. Its archive attribute is never cleared (that
// would be set through the link).
void back_up_link(reader_state& reader, const char* path) {
    add_read_line(path);
    char target[4096];
    ULONG length = 0;
    reader.last_rc = UnixReadLink(path, target, sizeof target, &length);
    if (reader.last_rc != NO_ERROR) {
        raise_exit_code(*reader.results, 2);
        report_file_error(reader, path, "Cannot open", false);
        return;
    }
    if (reader.options->mark_archived) note_archive_bit_clear(path);
    start_element(reader, true, REC_STORED);
    write_entry_head(reader, path, length, reader.found_date, reader.found_time);
    count_entry(reader);
    append_ea_part(reader, path, 4, &reader.found_data);
    copy_data(reader, reinterpret_cast<const std::uint8_t*>(target), length);
}

}  // namespace

element_port queue_element_port() {
    return {
        .context = nullptr,
        .take_free = take_from_queue,
        .send = send_to_queue,
        .give_back = give_back_to_queue,
    };
}

void reader_init(reader_state& reader, const backup_options& options, run_results& results,
                 element_port port) {
    reader.options = &options;
    reader.results = &results;
    reader.port = port;
}

bool advance_element(reader_state& reader, int count) {
    std::uint8_t* element = reader.current_element;
    if (count > 0) {
        reader.results->bytes_input += static_cast<std::uint64_t>(count);
        show_bytes_in(clamp_u32(reader.results->bytes_input));
        const int length = payload_length(element) + count;
        record::set_payload_length(element, static_cast<std::uint16_t>(length));
        if (length < MAX_PAYLOAD) return false;
        reader.port.send(reader.port.context, element);
        start_element(reader, false, REC_STORED);
        return true;
    }
    if (payload_length(element) == 0) {
        reader.port.give_back(reader.port.context, element);
        reader.current_element = nullptr;
        return false;
    }
    reader.port.send(reader.port.context, element);
    reader.current_element = nullptr;
    return true;
}

void report_file_error(reader_state& reader, const char* path, const char* text, bool abandon) {
    set_read_note(text);
    char line[SEARCH_PATH_SIZE + 64];
    std::snprintf(line, sizeof line, "%s %s", path, text);
    log_line(reader.last_rc, line);
    if (abandon && reader.open_file != 0) {
        close_open_file(reader);
        reader.port.give_back(reader.port.context, reader.current_element);
        reader.current_element = nullptr;
    }
}

void back_up_file(reader_state& reader, const char* path) {
    if (reader.found_has_data && reader.found_data.type == UNIX_LINK) {
        back_up_link(reader, path);
        return;
    }
    add_read_line(path);
    if (is_this_runs_archive(reader, path)) {
        set_read_note("File is the archive");
        char line[SEARCH_PATH_SIZE + 64];
        std::snprintf(line, sizeof line, "%s File is the archive; not backed up", path);
        log_line(0, line);
        return;
    }
    if (!open_file_to_read(reader, path)) return;

    FILESTATUS4 info{};
    reader.last_rc = DosQueryFileInfo(reader.open_file, FIL_QUERYEASIZE, &info, sizeof info);
    if (reader.last_rc != NO_ERROR) fatal_error(reader.last_rc, "DosQueryFileInfo error");
    std::int64_t size = info.cbFile;
    if (info.cbFile == 0xFFFFFFFFu) {
        // The 32-bit size saturates: take the true size for reading.
        FILESTATUS3L large{};
        reader.last_rc = DosQueryFileInfo(reader.open_file, FIL_STANDARDL, &large, sizeof large);
        if (reader.last_rc != NO_ERROR) fatal_error(reader.last_rc, "DosQueryFileInfo error");
        size = large.cbFile;
    }

    // The archive-bit thread need not look at a file whose bit is clear.
    if ((info.attrFile & FILE_ARCHIVED) == 0 && size != 0 && reader.options->mark_archived)
        note_archive_bit_clear(path);
    start_element(reader, true, REC_STORED);
    if (size == 0 && (reader.path_flags & PATH_EMPTY) == 0) {
        reader.last_rc = 0;
        report_file_error(reader, path, "Empty file", true);
        return;
    }
    // entry_size saturates at 0xFFFFFFFF for files of 4 GiB and more.
    write_entry_head(reader, path, info.cbFile, info.fdateLastWrite, info.ftimeLastWrite);
    count_entry(reader);
    append_ea_part(reader, path, info.cbList, reader.found_has_data ? &reader.found_data : nullptr);
    if (size == 0) {
        record::set_type(reader.current_element, REC_EMPTY_FILE);
        advance_element(reader, 0);
        close_open_file(reader);
        return;
    }
    read_file_data(reader, path, size);
}

void back_up_directory(reader_state& reader, const char* path, const UNIXINFO* data) {
    add_read_line(path);
    reader.open_file = 0;
    FILESTATUS4 info{};
    const bool known = DosQueryPathInfo(path, FIL_QUERYEASIZE, &info, sizeof info) == NO_ERROR;
    UNIXINFO asked{};
    if (known && data == nullptr && UnixQueryPathInfo(path, &asked) == NO_ERROR && asked.type == UNIX_DIRECTORY)
        data = &asked;
    start_element(reader, true, known ? REC_DIR_EA : REC_DIR);
    write_entry_head(reader, path, 0, known ? info.fdateLastWrite : 0, known ? info.ftimeLastWrite : 0);
    count_entry(reader);
    if (known) append_ea_part(reader, path, info.cbList, data);
    advance_element(reader, 0);
}

void end_of_input(reader_state& reader) {
    start_element(reader, true, REC_END);
    record::set_crc(reader.current_element, reader.data_crc);
    put_u16(record::payload(reader.current_element), reader.ea_crc);
    record::set_payload_length(reader.current_element, 2);
    reader.port.send(reader.port.context, reader.current_element);
    reader.current_element = nullptr;
}

}  // namespace backup
