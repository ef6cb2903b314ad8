// The packed form computed the plain way for comparison: cut the content
// into runs of at most 256 equal bytes, then write each run by the token
// table (c; c c; c 0x90 r-1; and 0x90 0x00; 0x90 0x01 0x01; 0x90 0x01 r-1).
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> reference_pack(const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < content.size()) {
        const std::uint8_t c = content[i];
        std::size_t run = 1;
        while (i + run < content.size() && content[i + run] == c && run < 256) ++run;
        i += run;
        const auto r1 = static_cast<std::uint8_t>(run - 1);
        if (c != 0x90) {
            if (run == 1) out.insert(out.end(), {c});
            else if (run == 2) out.insert(out.end(), {c, c});
            else out.insert(out.end(), {c, 0x90, r1});
        } else {
            if (run == 1) out.insert(out.end(), {0x90, 0x00});
            else out.insert(out.end(), {0x90, 0x01, r1});
        }
    }
    return out;
}
