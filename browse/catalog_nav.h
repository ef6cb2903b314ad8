// Moving through the loaded catalog: the jumps of the browser's function
// keys, as pure functions over the record table. Each returns the record to
// go to, or NO_RECORD when there is nowhere to go.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace browse {

constexpr int NO_RECORD = -1;

using record_table = std::span<char* const>;

// The name up to, not including, its last "\" or "/"; empty without one.
std::string_view directory_of(std::string_view name);
// True when the name begins with the directory (letters in either case)
// and, after the one character that follows it, holds no further separator.
bool in_directory(std::string_view name, std::string_view directory);
// True when the name, with a-z taken as A-Z, holds the text.
bool name_contains(std::string_view name, std::string_view text);

int next_directory(record_table records, int current);
int previous_directory(record_table records, int current);
int next_disk(record_table records, int current);
int previous_disk(record_table records, int current);
int next_set(record_table records, int current);
int previous_set(record_table records, int current);
// An empty text finds nothing.
int search_forward(record_table records, int current, std::string_view text);
int search_backward(record_table records, int current, std::string_view text);

}  // namespace browse
