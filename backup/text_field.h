// Option texts may be held as character arrays or strings; these give the
// zero-terminated text of either.
#pragma once

#include <string>

namespace backup {

inline const char* text_of(const char* text) { return text; }
inline const char* text_of(const std::string& text) { return text.c_str(); }
inline const char* text_of(const unsigned char* text) { return reinterpret_cast<const char*>(text); }

}  // namespace backup
