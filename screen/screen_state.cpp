// Program selection and the state it resets.
#include "screen/screen_state.h"

#include <cstring>

#include "os2/kbd.h"

const unsigned char BOX_CHARS[11] = {205, 186, 201, 203, 187, 204, 206, 185, 200, 202, 188};

screen_program selected_program = screen_program::backup;
std::uint8_t text_attr[26];
std::uint8_t frame_attr[25];
std::uint8_t note_width[25];

namespace {

// Standard input ending while a prompt waits is a fatal error of the run:
// shown, logged, the log finished, exit code 2.
void end_of_input_is_fatal() { fatal_error(0, KBD_END_OF_INPUT_TEXT); }

}  // namespace

bool is_backup() { return selected_program == screen_program::backup; }

bool is_box_char(unsigned char c) {
    return c >= 128 && std::memchr(BOX_CHARS, c, sizeof BOX_CHARS) != nullptr;
}

void screen_select(screen_program program) {
    selected_program = program;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        text_attr[row] = row <= 6 ? 0x31 : 0x17;
        frame_attr[row] = text_attr[row];
        note_width[row] = 0;
    }
    text_attr[PROMPT_COLOUR] = 0x47;
    reset_progress();
    reset_fields();
    log_install_names();
    kbd_set_end_of_input_handler(end_of_input_is_fatal);
}
