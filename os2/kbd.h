// Keyboard extras of the layer beyond KbdCharIn and KbdFlushBuffer.
#pragma once

// The text shown as the message line when standard input ends while a key
// is awaited; the process then ends with KBD_END_OF_INPUT_EXIT.
constexpr const char* KBD_END_OF_INPUT_TEXT = "End of input while waiting for a key";
constexpr int KBD_END_OF_INPUT_EXIT = 2;

// What happens when standard input ends while KbdCharIn waits. The default
// shows KBD_END_OF_INPUT_TEXT as a message line and ends the process with
// KBD_END_OF_INPUT_EXIT; a program may install its own ending (it must not
// return; if it does, the default follows).
void kbd_set_end_of_input_handler(void (*handler)());
