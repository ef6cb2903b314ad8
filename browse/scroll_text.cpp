// Formatting and plain text output for the window module.
#include "browse/scroll_text.h"

#include <cstdio>
#include <vector>

#include "os2/os2.h"

namespace browse {

std::string format_text_v(const char* format, va_list arguments) {
    va_list measure;
    // The first vsnprintf uses up the list it is given, so measuring works on a copy and the real
    // formatting on the original.
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Covers a formatting error (negative) as well as an empty result.
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void write_text(const std::string& text, int row, int column) {
    // A negative row or column would turn into a large number in the USHORT casts below.
    if (text.empty() || row < 0 || column < 0) return;
    VioWrtCharStr(text.data(), static_cast<USHORT>(text.size()), static_cast<USHORT>(row),
                  static_cast<USHORT>(column), 0);
}

}  // namespace browse
