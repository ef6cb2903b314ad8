// The renderer: shows the screen of record on a terminal with ECMA-48
// sequences, sixteen colours and code page 437 drawn as Unicode. Writes only
// what changed since the last flush, from a background thread at most every
// RENDER_INTERVAL_MS, and on demand.
#pragma once

#include <string>

#include "os2/console/vio.h"

constexpr int RENDER_INTERVAL_MS = 40;

// What the terminal shows, as far as the renderer knows.
struct render_state {
    vio_image shown;
    bool valid = false;    // false until the first full draw
    int attr = -1;         // attribute of the current SGR state, -1 unknown
    bool cursor_visible = true;
};

// Appends to out the bytes that turn the terminal from state into image
// (the first time: clear and draw everything), and updates state.
void render_diff(render_state& state, const vio_image& image, std::string& out);
// The SGR sequence for an attribute byte (background high nibble, foreground
// low nibble, bit 3 and bit 7 bright).
std::string render_sgr(unsigned char attr);

// Starts rendering to fd (a terminal) with a background flush thread.
void render_start(int fd);
bool render_active();
// Writes the changes now (no-op when nothing changed).
void render_flush();
// Final flush, stops the thread, resets colours, shows the cursor and puts
// it on the line below the screen image. Later calls do nothing.
void render_stop();
