/*
 * Formats the disk prompt, cut to the caller's buffer, with at most 33 characters of the suffix.
 */
#include "common/disk_prompt.h"

#include <cstdio>

void build_disk_prompt_text(char* out, std::size_t size, const char* word, const char* digits, char drive_letter,
                            const char* suffix) {
    std::snprintf(out, size, "Insert %s %3.3s in drive %c: and press Return %.33s", word, digits, drive_letter,
                  suffix);
}
