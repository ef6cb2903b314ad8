#include "medium/medium.h"

namespace medium {

void trace(const medium& m, unsigned number) {
    if (number != 0 && m.hooks.trace_point != nullptr) m.hooks.trace_point(number);
}

void note(const medium& m, const char* text) {
    if (m.hooks.note != nullptr) m.hooks.note(m.hooks.context, text);
}

bool put_block(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at) {
    if (!m.ops->write(m, block, length, at)) return false;
    if (!m.verify) return true;
    return m.ops->read_back(m, block, length, at);
}

void resume_disk(medium& m) {
    m.header_pending = true;
    m.started = true;
}

}  // namespace medium
