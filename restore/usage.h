// The banner and the usage text of the restore program.
#pragma once

#include <cstdio>

namespace restore {

constexpr const char* PROGRAM_VERSION = "2.10";

// "ZARNLOAD OS/2 restore utility V2.10" into out (at least 48 bytes).
void build_banner(char* out, std::size_t size);

// Banner and usage lines, one per line, to the given stream.
void print_usage(std::FILE* out);

}  // namespace restore
