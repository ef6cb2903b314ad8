// Helpers the window module's files share.
#pragma once

#include <cstdarg>
#include <string>

namespace browse {

// printf-style formatting into a string of any length.
std::string format_text_v(const char* format, va_list arguments);

// Writes text at (row, column), characters only.
void write_text(const std::string& text, int row, int column);

}  // namespace browse
