// The restore unit tests' screen: a table that records what is shown and
// answers prompts from a script. Their stream records and blocks come from
// the stream fixture kit (tests/kit/stream_kit.h).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "restore/ui.h"

namespace restore_test {

// What the restore modules showed, logged and asked.
struct screen_record {
    std::deque<char> answers;  // scripted answers, in order
    // A run that keeps prompting past this many prompts is caught as an
    // endless prompt loop (the prompt throws).
    std::size_t prompt_limit = 1000;
    std::vector<std::string> prompts;
    std::vector<std::string> log;
    std::vector<std::string> name_lines;
    std::vector<std::string> name_notes;
    std::vector<std::string> disk_notes;
    std::uint32_t block_errors_shown = 0;
    std::uint32_t files_shown = 0;
    std::vector<unsigned> traces;  // trace numbers, in the order shown
};

// Installs r as the target of recording_ui() for the lifetime of the guard.
struct screen_guard {
    explicit screen_guard(screen_record& r);
    ~screen_guard();
};
const restore::restore_ui& recording_ui();

}  // namespace restore_test
