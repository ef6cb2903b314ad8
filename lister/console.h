// Plain console output and one-key questions. Texts are code page 437; they
// reach standard output as UTF-8.
#pragma once

#include <string_view>

namespace lister {

// Writes the text as it is and flushes, so a prompt shows before its answer.
void console_write(std::string_view text);
// Writes the text and a newline.
void console_line(std::string_view text);

// Drops keys typed ahead, shows the prompt followed by " : ", and reads keys
// until one whose lower-case form is in keys ("\r" stands for Return). Echoes
// a printable answer as typed, ends the line and returns it in lower case.
// When standard input or output is not a terminal the prompt ends with " :"
// and a line end, and a printable answer follows on a line of its own.
char console_ask(std::string_view prompt, std::string_view keys);

}  // namespace lister
