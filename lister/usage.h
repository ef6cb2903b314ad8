// The lister's banner and usage text.
#pragma once

namespace lister {

constexpr const char* LISTER_VERSION = "2.6";

// "ZARNLIST OS/2 backup lister V2.6"
void print_banner();
void print_usage();

}  // namespace lister
