// Directory, disk, set and name jumps over the record table.
#include "browse/catalog_nav.h"

#include <algorithm>
#include <cstring>

#include "browse/catalog_load.h"

namespace browse {

namespace {
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_separator(char c) { return c == '\\' || c == '/'; }

// The length comes from the zero byte the loader put in place of the line's CR; a set line gives
// an empty name.
std::string_view name_of(const char* record) { return record_name(record); }

bool same_disk_text(const char* a, const char* b) { return std::memcmp(a, b, 3) == 0; }
bool starts_set(const char* record) { return std::memcmp(record, "000", 3) == 0; }

int count_of(record_table records) { return static_cast<int>(records.size()); }
}  // namespace

std::string_view directory_of(std::string_view name) {
    // "A\B\C.TXT" gives "A\B". A name such as "\X" gives the empty directory, just like one
    // without a separator.
    const size_t last = name.find_last_of("\\/");
    return last == std::string_view::npos ? std::string_view{} : name.substr(0, last);
}

bool in_directory(std::string_view name, std::string_view directory) {
    if (name.size() < directory.size()) return false;
    for (size_t i = 0; i < directory.size(); ++i)
        if (upper(name[i]) != upper(directory[i])) return false;
    if (name.size() == directory.size()) return true;
    // The scan skips the one character behind the directory. With "DOS", the name "DOS\A.TXT"
    // belongs to it, while "DOS\SUB\A.TXT" does not: the scan starts at index 4 and meets a
    // separator at 7.
    for (size_t i = directory.size() + 1; i < name.size(); ++i)
        if (is_separator(name[i])) return false;
    return true;
}

// Only the name is folded, so the text must already be upper case. An empty text would match at
// once, which is why both searches turn it away first.
bool name_contains(std::string_view name, std::string_view text) {
    if (text.size() > name.size()) return false;
    for (size_t at = 0; at + text.size() <= name.size(); ++at) {
        size_t i = 0;
        while (i < text.size() && upper(name[at + i]) == text[i]) ++i;
        if (i == text.size()) return true;
    }
    return false;
}

// A set line's empty name is shorter than any named directory, so the jump out of such a directory
// also stops at a set line.
int next_directory(record_table records, int current) {
    if (current < 0 || current >= count_of(records)) return NO_RECORD;
    const std::string_view directory = directory_of(name_of(records[current]));
    for (int r = current + 1; r < count_of(records); ++r)
        if (!in_directory(name_of(records[r]), directory)) return r;
    return NO_RECORD;
}

int previous_directory(record_table records, int current) {
    if (current <= 0 || current > count_of(records)) return NO_RECORD;
    // The record before the current one sets the directory, so a repeated key moves on. With
    // directories starting at 0, 5 and 9, record 7 goes to 5, and record 9 goes to 5 as well, not
    // to itself.
    const std::string_view directory = directory_of(name_of(records[current - 1]));
    for (int r = current - 1; r >= 0; --r)
        if (!in_directory(name_of(records[r]), directory)) return r + 1;
    return 0;
}

// Set lines carry "000" in place of a disk number, so they count as a change of disk and the jump
// stops on them.
int next_disk(record_table records, int current) {
    if (current < 0 || current >= count_of(records)) return NO_RECORD;
    for (int r = current + 1; r < count_of(records); ++r)
        if (!same_disk_text(records[r], records[current])) return r;
    return NO_RECORD;
}

int previous_disk(record_table records, int current) {
    if (current <= 0 || current > count_of(records)) return NO_RECORD;
    // Compares from the record before, as previous_directory does: inside a disk this finds its
    // first record, on that first record the start of the disk before.
    const char* disk = records[current - 1];
    for (int r = current - 1; r >= 0; --r)
        if (!same_disk_text(records[r], disk)) return r + 1;
    return 0;
}

int next_set(record_table records, int current) {
    if (current < 0) return NO_RECORD;
    for (int r = current + 1; r < count_of(records); ++r)
        if (starts_set(records[r])) return r;
    return NO_RECORD;
}

int previous_set(record_table records, int current) {
    // A current beyond the table starts at the last record; 0 or less leaves nothing to scan. From
    // inside a set the first hit is that set's own line, from the line itself the set before.
    for (int r = std::min(current, count_of(records)) - 1; r >= 0; --r)
        if (starts_set(records[r])) return r;
    return NO_RECORD;
}

int search_forward(record_table records, int current, std::string_view text) {
    // A current of -1 is allowed and makes record 0 the first one looked at.
    if (text.empty() || current < -1) return NO_RECORD;
    for (int r = current + 1; r < count_of(records); ++r)
        if (name_contains(name_of(records[r]), text)) return r;
    return NO_RECORD;
}

int search_backward(record_table records, int current, std::string_view text) {
    if (text.empty()) return NO_RECORD;
    // The scan runs towards the top and ends there, without going round to the last record.
    for (int r = std::min(current, count_of(records)) - 1; r >= 0; --r)
        if (name_contains(name_of(records[r]), text)) return r;
    return NO_RECORD;
}

}  // namespace browse
