// Trace numbers on the prompt row and step mode.
#include "screen/screen_state.h"

namespace {
int steps = 0;  // the /Z count; 0: step mode off
}  // namespace

void set_step_mode(int mode) { steps = mode; }
int step_mode() { return steps; }

void trace_point(unsigned number) { put_number(75, PROMPT_ROW, number, 4); }

void trace_step(const char* text, unsigned number) {
    if (steps == 0) return;
    trace_point(number);
    if (prompt_choice(text, "\rg") == 'g') steps = 0;
}
