// The prompt for a disk of a set, the same words for the backup program
// and the readers: "Insert disk 001 in drive A: and press Return", with the
// user's word for a disk (/P) and a suffix naming the other answers.
#pragma once

#include <cstddef>

// The longest word for a disk the programs take (/P).
constexpr std::size_t PROMPT_WORD_MAX = 49;

// Without a terminal to ask, a drive not ready this many times for one disk
// ends the run (backup and readers alike).
constexpr int MAX_TRIES_NOT_READY = 3;

// digits: the disk number's three digits.
void build_disk_prompt_text(char* out, std::size_t size, const char* word, const char* digits, char drive_letter,
                            const char* suffix);
