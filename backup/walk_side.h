// The walk side of the backup pipeline, run by the main thread: walks each
// starting path, turns every directory and file into an entry of the archive
// stream, and hands the filled elements to the compress thread.
//
//   walk.cpp       back_up_path, walk_directory, the filtered search
//   start_path.cpp the plain form of a starting path
//   read_file.cpp  back_up_file, back_up_directory, element filling, errors
//   ea_part.cpp    the extended attributes of an entry as an FEA2LIST
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os2/os2.h"
#include "os2/unix.h"

namespace backup {

struct backup_options;
struct file_notes;
struct queue_table;
struct run_results;

// Where the walk side takes free elements and sends filled ones: the
// work queues in the program, plain lists in tests.
struct element_port {
    void* context = nullptr;
    std::uint8_t* (*take_free)(void* context) = nullptr;
    void (*send)(void* context, std::uint8_t* element) = nullptr;       // to be compressed
    void (*give_back)(void* context, std::uint8_t* element) = nullptr;  // unsent, back to the free list
};

// The program's port: the table's queue 0 for free elements, queue 1 for
// sending.
element_port queue_element_port(queue_table& queues);

constexpr int SEARCH_PATH_SIZE = 264;
// Before descending, the walk leaves subdirectories alone when the search path
// has reached this length ("Directory depth too great").
constexpr int MAX_DESCENT_LENGTH = 257;

// A growable buffer for extended attributes: allocated 10 bytes larger than
// its recorded size, replaced by a larger one when needed, never shrunk.
struct ea_buffer {
    std::vector<std::uint8_t> bytes;
    std::uint32_t size = 0;  // recorded size
};

struct walk_state {
    const backup_options* options = nullptr;
    run_results* results = nullptr;
    file_notes* notes = nullptr;  // for the archive-bit thread
    element_port port;
    std::uint32_t path_flags = 0;  // flags of the starting path being walked

    char search_path[SEARCH_PATH_SIZE] = {};
    char search_pattern[CCHMAXPATH + 1] = {};
    // The most recent search result. On host drives found_data holds its
    // Linux data, from the status the search took (found_has_data).
    std::string found_name;
    ULONG found_attributes = 0;
    // Files whose names the search found, before the incremental and the
    // exclusion filters: a starting path that adds none selected nothing.
    std::uint64_t files_matched = 0;
    FDATE found_date = 0;
    FTIME found_time = 0;
    bool found_has_data = false;
    UNIXINFO found_data{};

    std::uint8_t* current_element = nullptr;
    HFILE open_file = 0;  // 0: none
    APIRET last_rc = 0;
    std::uint16_t data_crc = 0;
    std::uint16_t ea_crc = 0;
    ea_buffer ea_name_list;
    ea_buffer ea_value_list;
    ea_buffer ea_with_record;  // the EA part with the entry's Linux record appended
};

void walk_init(walk_state& walk, const backup_options& options, run_results& results,
               file_notes& notes, element_port port);

// walk.cpp
// Walks one starting path, taken in its plain form (start_path.cpp).
void back_up_path(walk_state& walk, const char* pattern);
void walk_directory(walk_state& walk, int position);

// start_path.cpp
// The starting path as the walk takes it: separators "\", no empty or "."
// component, ".." resolved ("C:\SRC\", "C:\SRC\." and "C:/SRC/" are all
// "C:\SRC"; a root stays "C:\"). A relative path that climbs above its
// start is taken from its drive's current directory, so that no stored name
// holds "..".
std::string plain_start_path(const char* path);
// The plain start path with the components that name existing host
// objects in the case of the host's names.
std::string host_case_start_path(const std::string& plain);

// read_file.cpp
// A file found by the walk (found_* describe it); a symbolic link is
// stored as a file whose data are its target text.
void back_up_file(walk_state& walk, const char* path);
// data: the directory's Linux data when the walk has them, else null (they
// are then asked of the layer).
void back_up_directory(walk_state& walk, const char* path, const UNIXINFO* data);
// Accounts for count bytes just written into the current element; count 0
// ends the entry. True when the element was handed on.
bool advance_element(walk_state& walk, int count);
void report_file_error(walk_state& walk, const char* path, const char* text, bool abandon);
void end_of_input(walk_state& walk);

// ea_part.cpp
// The EA part of the entry being built: an FEA2LIST whose first u32 is its
// length; the 4-byte empty list when there is none. Stays valid until the
// next call.
const std::uint8_t* read_ea_part(walk_state& walk, const char* path, std::uint32_t ea_size);
// Appends the EA part to the entry; data, when given, goes with it as the
// entry's Linux record (common/unix_record.h).
void append_ea_part(walk_state& walk, const char* path, std::uint32_t ea_size, const UNIXINFO* data);

}  // namespace backup
