// The browser's function keys and the search.
#include <cstdio>

#include "browse/browse.h"
#include "browse/catalog_nav.h"
#include "browse/scroll.h"

namespace browse {

namespace {
constexpr const char* VERSION_TEXT = "2.6 ";
constexpr int KEY_CTRL_F = 6;
constexpr int KEY_CTRL_N = 14;
constexpr int KEY_CTRL_P = 16;

// A jump that found nothing must become LIST_NO_ACTION: the list would take NO_RECORD (-1) for a
// negated key code and act on key 1.
int go_to(int record) { return record == NO_RECORD ? LIST_NO_ACTION : record; }

// A view into the state's record vector, not a copy: it holds only as long as that vector is not
// resized.
record_table table_of(const browser& state) { return record_table(state.catalog.records); }

// Asks for the search text. Escape keeps the text of the last search.
bool ask_search_text(browser& state) {
    // The edit works on a copy because input_line hands back the edited text on Escape too; the
    // kept text changes only once the input was accepted.
    std::string text = state.search_text;
    const int length = input_line(text, SEARCH_TEXT_LENGTH, search_key_filter, "", "Search string");
    if (length < 0) return false;
    // An emptied text is kept as well: the result is then false, and F5 and F6 find nothing until
    // a new text is entered.
    state.search_text = text;
    return length > 0;
}
}  // namespace

const char* const LIST_TITLE =
    "Disk Date         Time           Size Name                                    ";
const char* const KEY_LABELS = "HELP,Dir->,<-Dir,FIND,Find->,<-Find,Disk->,<-Disk,Set->,<-Set";

std::vector<std::string> help_lines() {
    char banner[64];
    // %4.4s pads or cuts the version to four characters, so the banner is 31 + 4 = 35 characters
    // and fits the 64 bytes.
    std::snprintf(banner, sizeof banner, "ZARNVIEW OS/2 catalog browser V%4.4s", VERSION_TEXT);
    return {banner,
            "",
            "Use cursor Up, Down, PgUp, PgDn, Home, End, to move about the list.",
            "F2       Moves to start of next sub-directory",
            "F3       Moves to start of previous sub-directory",
            "F4 or F  Finds (part of) a filename",
            "F5 or N  Finds the Next occurrence of a file",
            "F6 or P  Finds the Previous occurrence of a file",
            "F7       Moves to start of next backup disk",
            "F8       Moves to start of previous backup disk",
            "F9       Moves to start of next backup set",
            "F10      Moves to start of previous backup set"};
}

// name_contains uppercases the name but not the text, so a small letter let through here would
// never match. 'f' (102) becomes 102 - 97 + 65 = 70, 'F'; keys outside a-z pass unchanged.
int search_key_filter(int key, int /*position*/) {
    if (key < 127 && key >= 'a' && key <= 'z') return key - 'a' + 'A';
    return FILTER_KEEP;
}

int browse_key(browser& state, int key, int current) {
    const record_table records = table_of(state);
    switch (key) {
        case KEY_F1: show_text_box(help_lines()); return LIST_NO_ACTION;
        case KEY_F2: return go_to(next_directory(records, current));
        case KEY_F3: return go_to(previous_directory(records, current));
        case KEY_F4: case 'F': case 'f': case KEY_CTRL_F: case KEY_ALT_F:
            if (!ask_search_text(state)) return LIST_NO_ACTION;
            // The search starts behind the current record, so a match on the current record itself
            // is not reported.
            return go_to(search_forward(records, current, state.search_text));
        // Uses the text kept by the last F4. Before a first search it is empty, which finds
        // nothing and leaves the list where it is.
        case KEY_F5: case 'N': case 'n': case KEY_CTRL_N: case KEY_ALT_N:
            return go_to(search_forward(records, current, state.search_text));
        case KEY_F6: case 'P': case 'p': case KEY_CTRL_P: case KEY_ALT_P:
            return go_to(search_backward(records, current, state.search_text));
        case KEY_F7: return go_to(next_disk(records, current));
        case KEY_F8: return go_to(previous_disk(records, current));
        case KEY_F9: return go_to(next_set(records, current));
        case KEY_F10: return go_to(previous_set(records, current));
        default: return LIST_DEFAULT;
    }
}

}  // namespace browse
