// One-key prompts on the prompt row.
#include <atomic>
#include <cstring>

#include "os2/os2.h"
#include "os2/terminal.h"
#include "screen/screen_state.h"

namespace {
// Read by the timer thread while the prompting thread writes it.
std::atomic<bool> waiting_for_user{false};
void set_waiting(bool on) { waiting_for_user.store(on, std::memory_order_relaxed); }
}  // namespace

bool user_waiting() { return waiting_for_user.load(std::memory_order_relaxed); }

char wait_key(const char* key_set) {
    set_waiting(true);
    // From a pipe, Return arrives as the line's end: a line-driven script
    // must not wait for ever on a key it cannot send.
    const bool lines = !os2_input_is_terminal();
    for (;;) {
        KBDKEYINFO key{};
        if (KbdCharIn(&key, IO_WAIT, 0) != NO_ERROR) continue;
        unsigned char c = key.chChar;
        if (c == 0 || c == 224) continue;  // function and cursor keys
        if (c == '\n' && lines) c = '\r';
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (key_set && std::strchr(key_set, c)) {
            set_waiting(false);
            return static_cast<char>(c);
        }
    }
}

char prompt_choice(const char* text, const char* key_set) {
    KbdFlushBuffer(0);
    VioWrtNAttr(&text_attr[PROMPT_COLOUR], LAST_TEXT_COLUMN, PROMPT_ROW, 1, 0);
    put_text(1, PROMPT_ROW, text);
    if (plain_output()) plain_before_prompt();
    terminal_show_prompt(text);
    const char key = wait_key(key_set);
    const auto code = static_cast<unsigned char>(key);
    if (code >= 33 && code <= 126) {
        const char echo[2] = {key, '\0'};
        put_text(static_cast<int>(text ? std::strlen(text) : 0) + 2, PROMPT_ROW, echo);
    }
    return key;
}
