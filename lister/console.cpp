#include "lister/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "os2/codepage.h"
#include "os2/os2.h"

namespace lister {

namespace {

char lower_case(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Return arrives as CR from a terminal and as LF from a pipe.
char read_key() {
    KBDKEYINFO key{};
    if (KbdCharIn(&key, IO_WAIT, 0) != 0) {
        console_line("Keyboard error");
        DosExit(EXIT_PROCESS, 1);
    }
    char c = static_cast<char>(key.chChar);
    return c == '\n' ? '\r' : c;
}

}  // namespace

void console_write(std::string_view text) {
    const std::string utf8 = cp437_to_utf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void console_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    console_write(line);
}

char console_ask(std::string_view prompt, std::string_view keys) {
    KbdFlushBuffer(0);
    std::string shown(prompt);
    // Without a terminal the question is a whole line, which a script
    // reading lines can see before it answers.
    const bool plain = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
    shown += plain ? " :\n" : " : ";
    console_write(shown);
    char typed = 0;
    do {
        typed = read_key();
    } while (typed == 0 || keys.find(lower_case(typed)) == std::string_view::npos);
    // The key shows as typed; the caller gets it in lower case.
    const auto code = static_cast<unsigned char>(typed);
    const bool printable = code > ' ' && code != 0x7F;
    if (printable) console_write(std::string_view(&typed, 1));
    if (printable || !plain) console_write("\n");  // no blank line for Return in a pipe
    return lower_case(typed);
}

}  // namespace lister
