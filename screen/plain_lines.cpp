// The status screen as plain lines, when standard output is not a terminal:
// the disk row with its note, the file names of the lowest window with
// their notes, before every prompt the reason it is asked. A row is printed
// once it is complete (the next line takes its place, a prompt or a message
// comes, the run ends), so a name goes out with its result.
#include <mutex>
#include <string>

#include "os2/os2.h"
#include "os2/terminal.h"
#include "screen/screen_state.h"

namespace {

// The lowest window: the names read in the backup, restored in the restore.
constexpr int NAME_ROW = SCREEN_ROWS - 2;

struct plain_row {
    std::string text;
    std::string note;
    bool text_shown = true;
    bool note_shown = true;

    bool unshown() const { return !text_shown || (!note.empty() && !note_shown); }
};

struct plain_state {
    std::mutex mutex;  // the backup's threads write their rows at once
    plain_row disk;
    plain_row names;
    std::string line;  // kept, so that printing a row allocates nothing
};

plain_state& plain() {
    static plain_state* s = new plain_state;  // fatal errors may print from any thread
    return *s;
}

void print_row(plain_row& row) {
    std::string& line = plain().line;
    line = row.text;
    if (!row.note.empty() && !line.empty()) line += "  ";
    line += row.note;
    terminal_plain_line(line);
    row.text_shown = row.note_shown = true;
}

void print_if_unshown(plain_row& row) {
    if (row.unshown()) print_row(row);
}

void start_row(plain_row& row, const char* text) {
    print_if_unshown(row);
    row.text = text ? text : "";
    row.note.clear();
    row.text_shown = row.text.empty();
    row.note_shown = true;
}

void trim_end(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace

bool plain_output() { return terminal_plain_lines(); }

void plain_window_line(int last_row, const char* text) {
    if (last_row != NAME_ROW) return;  // the other windows repeat the same names
    auto& s = plain();
    std::lock_guard lock(s.mutex);
    print_if_unshown(s.disk);  // the disk is in use: its line goes first
    start_row(s.names, text);
}

void plain_row_note(int row, const char* text) {
    if (row != DISK_ROW && row != NAME_ROW) return;
    auto& s = plain();
    std::lock_guard lock(s.mutex);
    plain_row& r = row == DISK_ROW ? s.disk : s.names;
    if (r.note == text) return;
    // A note that another replaces before it was printed was still seen.
    if (text[0] != '\0' && row == DISK_ROW && !r.note.empty() && !r.note_shown) print_row(r);
    r.note = text;
    r.note_shown = r.note.empty();
}

void plain_disk_line(const char* text) {
    auto& s = plain();
    std::lock_guard lock(s.mutex);
    start_row(s.disk, text);
}

void plain_clear_disk_row() {
    auto& s = plain();
    std::lock_guard lock(s.mutex);
    start_row(s.disk, "");
}

void plain_before_prompt() {
    auto& s = plain();
    std::lock_guard lock(s.mutex);
    print_if_unshown(s.names);
    // The disk row's note is the reason of the question: it goes before
    // every prompt, also when it was printed before an earlier one.
    if (!s.disk.note.empty() || !s.disk.text_shown) print_row(s.disk);
}

void plain_print_pending() {
    auto& s = plain();
    std::lock_guard lock(s.mutex);
    print_if_unshown(s.names);
    print_if_unshown(s.disk);
}

void print_counter_line() {
    if (!plain_output()) return;
    plain_print_pending();
    // The headings' row and the counters' row share their separators: each
    // field of the counters is named by the heading above it.
    const std::string headings = row_template(COUNTER_ROW - 1);
    char cells[2 * SCREEN_COLUMNS];
    USHORT size = sizeof cells;
    if (VioReadCellStr(cells, &size, COUNTER_ROW, 0, 0) != NO_ERROR || size != sizeof cells) return;
    std::string line;
    std::string name;
    std::string value;
    for (int column = 1; column < SCREEN_COLUMNS; ++column) {
        const auto c = static_cast<unsigned char>(cells[2 * column]);
        if (is_box_char(c)) {
            trim_end(name);
            trim_end(value);
            if (!value.empty()) line += (line.empty() ? "" : "  ") + name + " " + value;
            name.clear();
            value.clear();
            continue;
        }
        const auto h = static_cast<unsigned char>(headings[column]);
        if (!is_box_char(h) && (h != ' ' || !name.empty())) name += static_cast<char>(h);
        if (c != ' ') value += static_cast<char>(c);
        else if (!value.empty()) value += ' ';
    }
    terminal_plain_line(line);
}
