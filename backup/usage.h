// The backup program's banner and usage text.
#pragma once

#include <cstddef>

namespace backup {

constexpr const char* BANNER_FORMAT = "ZARNSAV OS/2 backup utility V%4.4s";
constexpr const char* VERSION_TEXT = "2.10";
constexpr std::size_t BANNER_SIZE = 64;
constexpr int USAGE_LINE_COUNT = 34;

extern const char* const USAGE_LINES[USAGE_LINE_COUNT];

// "ZARNSAV OS/2 backup utility V2.10" into out (BANNER_SIZE bytes).
void build_banner(char* out);

// Prints the banner, an empty line, the usage text and an empty line to
// standard output, finishes the log and ends the process with exit code 1.
[[noreturn]] void usage_exit();

}  // namespace backup
