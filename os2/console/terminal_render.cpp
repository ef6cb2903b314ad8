/*
 * Keeps a terminal showing the same picture as the VIO screen image. A background thread flushes
 * at a fixed interval, and render_flush and render_stop do the same work on the caller's thread:
 * flush_locked copies the image, and render_diff turns what changed since the last drawing into
 * one string of escape sequences. The renderer's mutex guards the remembered picture, so flushes
 * never overlap. render_start must come first, and render_stop draws once more before handing the
 * terminal back.
 */
#include "os2/console/terminal_render.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os2/codepage.h"

namespace {

// PC colour order (blue = 1, red = 4) to ECMA-48 order (red = 1, blue = 4).
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_position(std::string& out, int row, int column) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct renderer {
    int fd = -1;
    std::mutex mutex;  // one flush at a time; guards state
    render_state state;
    std::uint64_t drawn_generation = ~std::uint64_t{0};
    std::atomic<bool> active{false};
    std::mutex wake_mutex;
    std::condition_variable wake;
    bool stopping = false;  // under wake_mutex
    std::thread thread;
};

// Never destroyed: the flush thread may run until the process ends.
renderer& the_renderer() {
    static renderer* r = new renderer;
    return *r;
}

void flush_locked(renderer& r) {
    // Read before the copy: a change made between the two is then drawn now and compared once more
    // next time. Read afterwards, it could count as drawn without being in the image.
    const std::uint64_t generation = vio_generation();
    if (generation == r.drawn_generation && r.state.valid) return;
    static vio_image image;  // only touched under r.mutex
    vio_copy_image(image);
    std::string out;
    render_diff(r.state, image, out);
    r.drawn_generation = generation;
    if (!out.empty()) write_all(r.fd, out);
}

void flush_loop() {
    auto& r = the_renderer();
    std::unique_lock wake_lock(r.wake_mutex);
    while (!r.stopping) {
        r.wake.wait_for(wake_lock, std::chrono::milliseconds(RENDER_INTERVAL_MS));
        if (r.stopping) break;
        // render_start takes wake_mutex while holding mutex, so waiting for mutex here with
        // wake_mutex still held could deadlock.
        wake_lock.unlock();
        {
            std::lock_guard lock(r.mutex);
            // render_stop may have got the lock first; drawing after it would spoil the restored
            // terminal.
            if (r.active) flush_locked(r);
        }
        wake_lock.lock();
    }
}

}  // namespace

// For attribute 0x1E, foreground 14 is bright and gives 90 + 3 = 93, background 1 gives 40 + 4 =
// 44, so the result is ESC [0;93;44m.
std::string render_sgr(unsigned char attr) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x0F;
    std::string s = "\x1b[0;";
    s += std::to_string((fg & 8 ? 90 : 30) + ansi_colour[fg & 7]);
    s += ';';
    s += std::to_string((bg & 8 ? 100 : 40) + ansi_colour[bg & 7]);
    s += 'm';
    return s;
}

void render_diff(render_state& state, const vio_image& image, std::string& out) {
    if (!state.valid) {
        out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
        // No cell has attribute -1, so the first one drawn sends its colours.
        state.attr = -1;
        state.cursor_visible = false;
    }
    bool moved = false;
    for (int row = 0; row < VIO_ROWS; ++row) {
        const vio_cell* now = &image.cells[row * VIO_COLUMNS];
        const vio_cell* old = &state.shown.cells[row * VIO_COLUMNS];
        int column = 0;
        while (column < VIO_COLUMNS) {
            if (state.valid && now[column] == old[column]) {
                ++column;
                continue;
            }
            // A run of changes, taking in short unchanged gaps: redrawing a
            // few cells is cheaper than a new cursor position.
            int end = column + 1;
            // With changes at columns 10 and 17, the six equal cells between are redrawn in one
            // run; a seventh would end it, and the loop below trims the equal tail.
            for (int gap = 0; end < VIO_COLUMNS; ++end) {
                if (state.valid && now[end] == old[end]) {
                    if (++gap > 6) break;
                } else {
                    gap = 0;
                }
            }
            while (state.valid && end > column + 1 && now[end - 1] == old[end - 1]) --end;
            append_position(out, row, column);
            moved = true;
            for (; column < end; ++column) {
                if (now[column].attr != state.attr) {
                    out += render_sgr(now[column].attr);
                    state.attr = now[column].attr;
                }
                out += cp437_glyph_utf8(now[column].ch);
            }
        }
    }
    const bool visible = !image.cursor_hidden;
    const bool cursor_moved = image.cursor_row != state.shown.cursor_row ||
                              image.cursor_column != state.shown.cursor_column;
    // Drawing moves the terminal's cursor along with the cells, so it is put back even when the
    // image's cursor stayed where it was.
    if (visible && (moved || cursor_moved || !state.cursor_visible))
        append_position(out, image.cursor_row, image.cursor_column);
    if (visible != state.cursor_visible) out += visible ? "\x1b[?25h" : "\x1b[?25l";
    state.cursor_visible = visible;
    state.shown = image;
    state.valid = true;
}

void render_start(int fd) {
    auto& r = the_renderer();
    std::lock_guard lock(r.mutex);
    if (r.active) return;
    r.fd = fd;
    r.state = render_state{};
    r.drawn_generation = ~std::uint64_t{0};
    {
        std::lock_guard wake_lock(r.wake_mutex);
        r.stopping = false;
    }
    r.active = true;
    r.thread = std::thread(flush_loop);
}

bool render_active() { return the_renderer().active; }

void render_flush() {
    auto& r = the_renderer();
    std::lock_guard lock(r.mutex);
    if (r.active) flush_locked(r);
}

void render_stop() {
    auto& r = the_renderer();
    std::thread thread;
    {
        std::lock_guard lock(r.mutex);
        if (!r.active) return;
        flush_locked(r);
        r.active = false;
        std::string out = "\x1b[0m\x1b[?25h";
        // Going to the last row and then a new line leaves the cursor below the picture for
        // whatever writes next.
        append_position(out, VIO_ROWS - 1, 0);
        out += "\r\n";
        write_all(r.fd, out);
        // The handle is moved out so that the join happens without mutex, which flush_loop may
        // need to finish its round.
        thread.swap(r.thread);
    }
    {
        std::lock_guard wake_lock(r.wake_mutex);
        // Set under wake_mutex so that flush_loop cannot miss it between its test and its wait.
        r.stopping = true;
    }
    r.wake.notify_all();
    // An exit hook may run on the flush thread's behalf only from another
    // thread; never join ourselves.
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}
