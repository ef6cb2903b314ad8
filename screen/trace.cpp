// Trace numbers on the prompt row and step mode.
#include "screen/screen_state.h"

int step_mode = 0;

void trace_point(unsigned number) { put_number(75, PROMPT_ROW, number, 4); }

void trace_step(const char* text, unsigned number) {
    if (step_mode == 0) return;
    trace_point(number);
    if (prompt_choice(text, "\rg") == 'g') step_mode = 0;
}
